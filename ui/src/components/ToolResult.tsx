interface Props {
  result: string;
  onOpen(path: string, reveal: boolean): void;
}

/**
 * The last tool result, shown unchanged: a path opens in the file manager on
 * a click; an "ERROR:" result shows in the error style and does nothing.
 */
export function ToolResult({ result, onOpen }: Props) {
  if (!result) return null;
  if (result.startsWith("ERROR:"))
    return (
      <button type="button" class="tool-result error">
        {result}
      </button>
    );
  return (
    <button type="button" class="tool-result" onClick={() => onOpen(result, true)}>
      {result}
    </button>
  );
}
