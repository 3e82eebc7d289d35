import { useCallback, useState } from "preact/hooks";
import { chooseFolder, choosePaths } from "../lib/dialogs";
import type { Messages } from "../lib/messages";
import { appendNewRows, isPdfPath, removePath } from "../lib/queue";
import type { QueueItem } from "../lib/types";
import type { Shell } from "../shell";
import { useLatest } from "./useLatest";

export interface QueueState {
  queue: QueueItem[];
  /** Every change goes through an updater: replies and events apply to the queue as it is then. */
  setQueue(update: (queue: QueueItem[]) => QueueItem[]): void;
  /** The folder of the last successful folder scan; never cleared. */
  inputRoot: string;
  /** Queues the PDF paths among `paths` that are not queued yet, with their sizes. */
  addFiles(paths: readonly string[]): Promise<void>;
  pickPdfFiles(): Promise<void>;
  addFolderToQueue(): Promise<void>;
  /** Removes every row with this path. */
  removeFile(path: string): void;
  clearQueue(): void;
}

export function useQueue(shell: Shell, m: Messages): QueueState {
  const [queue, setQueueState] = useState<QueueItem[]>([]);
  const [inputRoot, setInputRoot] = useState("");
  const texts = useLatest(m);
  const setQueue = setQueueState as QueueState["setQueue"];

  const addFiles = useCallback(
    async (paths: readonly string[]) => {
      const pdfs = paths.filter(isPdfPath);
      if (pdfs.length === 0) return;
      let sizes: Record<string, number>;
      try {
        sizes = await shell.invoke("inspect_files", { paths: pdfs });
      } catch {
        return;
      }
      setQueueState((current) => appendNewRows(current, pdfs, sizes ?? {}));
    },
    [shell],
  );

  const pickPdfFiles = useCallback(async () => {
    const chosen = await choosePaths(shell, {
      multiple: true,
      filters: [{ name: texts.current.pdfDocuments, extensions: ["pdf"] }],
    });
    if (chosen !== null) await addFiles(chosen);
  }, [shell, addFiles]);

  const addFolderToQueue = useCallback(async () => {
    const folder = await chooseFolder(shell, { directory: true });
    if (folder === null) return;
    let entries;
    try {
      entries = await shell.invoke("scan_pdf_folder", { path: folder, recursive: true });
    } catch {
      return;
    }
    setInputRoot(folder);
    await addFiles(entries.map((entry) => entry.path));
  }, [shell, addFiles]);

  const removeFile = useCallback((path: string) => setQueueState((current) => removePath(current, path)), []);
  const clearQueue = useCallback(() => setQueueState([]), []);

  return { queue, setQueue, inputRoot, addFiles, pickPdfFiles, addFolderToQueue, removeFile, clearQueue };
}
