import { useCallback, useRef, useState } from "preact/hooks";
import { errorText } from "../lib/format";
import { t2 } from "../lib/messages";
import { passwordFor } from "../lib/passwords";
import { previewImages, type ComparisonData } from "../lib/previews";
import type { Locale, QueueItem } from "../lib/types";
import type { Shell } from "../shell";
import type { BatchOptionsState } from "./useBatchOptions";
import { useLatest } from "./useLatest";

export interface ComparisonState {
  /** The open dialog's content; null while closed. */
  comparison: ComparisonData | null;
  openComparison(row: QueueItem): Promise<void>;
  closeComparison(): void;
}

interface ComparisonInputs {
  shell: Shell;
  options: BatchOptionsState;
  locale: Locale;
  setNotice(text: string): void;
}

const PREVIEW_LIMIT = 8;

/**
 * Previews of a done row's input and output, side by side. Only the latest
 * request opens the dialog: a slower reply for an earlier row is dropped.
 */
export function useComparison(inputs: ComparisonInputs): ComparisonState {
  const { shell } = inputs;
  const [comparison, setComparison] = useState<ComparisonData | null>(null);
  const latest = useLatest(inputs);
  const latestRequest = useRef(0);

  const openComparison = useCallback(
    async (row: QueueItem) => {
      const outputPath = row.outputPath;
      if (!outputPath) return;
      const request = ++latestRequest.current;
      const { options, locale, setNotice } = latest.current;
      const password = passwordFor(row.path, options.filePasswords, options.globalPassword);
      setNotice(t2(locale, "Generating local comparison…", "正在生成本地对比预览…"));
      try {
        const [before, after] = await Promise.all([
          shell.invoke("pdf_page_previews", { path: row.path, password, limit: PREVIEW_LIMIT }),
          shell.invoke("pdf_page_previews", {
            path: outputPath,
            password: options.preserveEncryption ? password : null,
            limit: PREVIEW_LIMIT,
          }),
        ]);
        if (request !== latestRequest.current) return;
        setComparison({ name: row.name, before: previewImages(before), after: previewImages(after) });
        latest.current.setNotice("");
      } catch (error) {
        if (request === latestRequest.current) latest.current.setNotice(errorText(error));
      }
    },
    [shell],
  );

  const closeComparison = useCallback(() => setComparison(null), []);

  return { comparison, openComparison, closeComparison };
}
