import { isErrorResult, panelResultText } from "../lib/toolResult";

interface Props {
  result: string;
  /** The tool panel's reading ("Processing failed：…"); the other views show the result unchanged. */
  failureLabel?: string;
  onOpen(path: string, reveal: boolean): void;
}

/** The last tool's outcome: a path opens in the file manager; an error only reads. */
export function ResultArea({ result, failureLabel, onOpen }: Props) {
  if (!result) return null;
  const failed = isErrorResult(result);
  return (
    <button
      type="button"
      class={failed ? "result-area failed" : "result-area"}
      onClick={() => {
        if (!failed) onOpen(result, true);
      }}
    >
      {failureLabel === undefined ? result : panelResultText(result, failureLabel)}
    </button>
  );
}
