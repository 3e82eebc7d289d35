import { useCallback, useRef, useState } from "preact/hooks";
import { choosePaths } from "../lib/dialogs";
import { errorText, messageAfterLastBar } from "../lib/format";
import { t2, type Messages } from "../lib/messages";
import { moveMergeRow } from "../lib/mergeRows";
import { readNumber } from "../lib/numbers";
import { allPages, buildSplitRanges, type SplitMode } from "../lib/pageRanges";
import { passwordFor } from "../lib/passwords";
import { errorResult } from "../lib/toolResult";
import type { AnalysisResult, Locale, ViewId } from "../lib/types";
import type { Shell } from "../shell";
import type { BatchOptionsState } from "./useBatchOptions";
import { useLatest } from "./useLatest";
import type { OrganizerState } from "./useOrganizer";
import type { QueueState } from "./useQueue";

export interface ToolsState {
  /** A tool call is in progress. */
  busy: boolean;
  /** The last tool's path, or "ERROR: " and its error text; empty before. */
  toolResult: string;
  setToolResult(result: string): void;
  mergeFilename: string;
  setMergeFilename(name: string): void;
  splitMode: SplitMode;
  setSplitMode(mode: SplitMode): void;
  pagesPerFile: number;
  /** Takes the number a field holds; other text leaves the value as it is. */
  setPagesPerFileText(text: string): void;
  rangeText: string;
  setRangeText(text: string): void;
  watermarkText: string;
  setWatermarkText(text: string): void;
  imagePaths: string[];
  analysis: AnalysisResult | null;
  /** The merge row being dragged. */
  draggedIndex: number | null;
  setDraggedIndex(index: number | null): void;
  /** Drops the dragged merge row on row `target`. */
  moveMergeRow(target: number): void;
  runSelectedTool(): Promise<void>;
  addPageNumbers(): Promise<void>;
  addWatermark(): Promise<void>;
  chooseImages(): Promise<void>;
  imagesToPdf(): Promise<void>;
  exportScannedPages(): Promise<void>;
  inspectFirstFile(): Promise<void>;
  createPrivateCopy(): Promise<void>;
}

interface ToolInputs {
  shell: Shell;
  view: ViewId;
  queue: QueueState;
  outputDir: string;
  options: BatchOptionsState;
  organizer: OrganizerState;
  locale: Locale;
  m: Messages;
}

/** What a tool call gives back: a path for the result area, or nothing to show. */
type ToolWork = () => Promise<string | null>;

/** The document tools of the merge, split, organize, convert and privacy views. */
export function useTools(inputs: ToolInputs): ToolsState {
  const { shell } = inputs;
  const [busy, setBusy] = useState(false);
  const [toolResult, setToolResult] = useState("");
  const [mergeFilename, setMergeFilename] = useState("merged.pdf");
  const [splitMode, setSplitMode] = useState<SplitMode>("each");
  const [pagesPerFile, setPagesPerFile] = useState(2);
  const [rangeText, setRangeText] = useState("");
  const [watermarkText, setWatermarkText] = useState("CONFIDENTIAL");
  const [imagePaths, setImagePaths] = useState<string[]>([]);
  const [analysis, setAnalysis] = useState<AnalysisResult | null>(null);
  const [draggedIndex, setDraggedIndex] = useState<number | null>(null);
  // Read synchronously: a second click lands before the next rendering.
  const busyNow = useRef(false);
  const draggedNow = useRef<number | null>(null);
  const latest = useLatest({ ...inputs, mergeFilename, splitMode, pagesPerFile, rangeText, watermarkText, imagePaths });

  const runTool = useCallback(async (work: ToolWork, failureText: (text: string) => string = (text) => text) => {
    busyNow.current = true;
    setBusy(true);
    setToolResult("");
    try {
      const result = await work();
      if (result !== null) setToolResult(result);
    } catch (error) {
      setToolResult(errorResult(failureText(errorText(error))));
    } finally {
      busyNow.current = false;
      setBusy(false);
    }
  }, []);

  /** The first row's path and password, when there is a first row. */
  const firstFile = () => {
    const { queue, options } = latest.current;
    const first = queue.queue[0];
    return first ? { path: first.path, password: passwordFor(first.path, options.filePasswords, options.globalPassword) } : null;
  };

  const runSelectedTool = useCallback(async () => {
    const now = latest.current;
    const { outputDir, view } = now;
    const queue = now.queue.queue;
    if (!outputDir || queue.length === 0 || busyNow.current) return;
    if (view === "merge") {
      const args = { paths: queue.map((row) => row.path), outputDir, filename: now.mergeFilename, passwords: now.options.filePasswords };
      await runTool(() => shell.invoke("merge_pdfs", args));
      return;
    }
    if (view !== "split" && view !== "organize") return;
    const { path, password } = firstFile()!;
    const invalidList = `Error: ${now.m.invalidPageRange}`;
    if (view === "split") {
      const choice = { mode: now.splitMode, pagesPerFile: now.pagesPerFile, rangeText: now.rangeText };
      await runTool(async () => {
        const count = await shell.invoke("pdf_page_count", { path, password });
        const ranges = buildSplitRanges(choice, count);
        if (ranges === null) throw invalidList;
        const written = await shell.invoke("split_pdf", { path, outputDir, ranges, password });
        return written.length > 0 ? written[0] : outputDir;
      });
      return;
    }
    const { pageOrder, rotations } = now.organizer;
    await runTool(async () => {
      const count = await shell.invoke("pdf_page_count", { path, password });
      // Without a counted order yet, the document keeps all its pages.
      const pages = pageOrder.length > 0 ? pageOrder : allPages(count);
      return shell.invoke("organize_pdf", { path, outputDir, pages, rotations: { ...rotations }, password });
    });
  }, [shell, runTool]);

  const addPageNumbers = useCallback(async () => {
    const file = firstFile();
    const { outputDir } = latest.current;
    if (!file || !outputDir || busyNow.current) return;
    await runTool(() => shell.invoke("number_pdf_pages", { path: file.path, outputDir, password: file.password }));
  }, [shell, runTool]);

  const addWatermark = useCallback(async () => {
    const file = firstFile();
    const { outputDir, watermarkText: text } = latest.current;
    if (!file || !outputDir || text.trim() === "" || busyNow.current) return;
    await runTool(() => shell.invoke("watermark_pdf", { path: file.path, outputDir, text, password: file.password }));
  }, [shell, runTool]);

  const chooseImages = useCallback(async () => {
    const chosen = await choosePaths(shell, {
      multiple: true,
      filters: [{ name: t2(latest.current.locale, "Images", "图片"), extensions: ["jpg", "jpeg", "png"] }],
    });
    if (chosen !== null) setImagePaths(chosen);
  }, [shell]);

  const imagesToPdf = useCallback(async () => {
    const { outputDir, imagePaths: paths } = latest.current;
    if (paths.length === 0 || !outputDir || busyNow.current) return;
    await runTool(() => shell.invoke("convert_images_to_pdf", { paths, outputDir, filename: "images.pdf" }));
  }, [shell, runTool]);

  const exportScannedPages = useCallback(async () => {
    const file = firstFile();
    const { outputDir } = latest.current;
    if (!file || !outputDir || busyNow.current) return;
    await runTool(async () => {
      const written = await shell.invoke("export_scanned_pdf_pages", { path: file.path, outputDir, password: file.password });
      return written.length > 0 ? written[0] : outputDir;
    }, messageAfterLastBar);
  }, [shell, runTool]);

  const inspectFirstFile = useCallback(async () => {
    const file = firstFile();
    if (!file) return;
    await runTool(async () => {
      setAnalysis(await shell.invoke("analyze_pdf", file));
      return null;
    });
  }, [shell, runTool]);

  const createPrivateCopy = useCallback(async () => {
    const file = firstFile();
    const { outputDir } = latest.current;
    if (!file || !outputDir) return;
    await runTool(() => shell.invoke("sanitize_pdf", { path: file.path, outputDir, password: file.password }));
  }, [shell, runTool]);

  const setPagesPerFileText = useCallback((text: string) => {
    const value = readNumber(text);
    if (value !== null) setPagesPerFile(Math.max(1, Math.floor(value)));
  }, []);

  const setDragged = useCallback((index: number | null) => {
    draggedNow.current = index;
    setDraggedIndex(index);
  }, []);

  const dropMergeRow = useCallback((target: number) => {
    const dragged = draggedNow.current;
    setDragged(null);
    latest.current.queue.setQueue((queue) => moveMergeRow(queue, dragged, target));
  }, []);

  return {
    busy,
    toolResult,
    setToolResult,
    mergeFilename,
    setMergeFilename,
    splitMode,
    setSplitMode,
    pagesPerFile,
    setPagesPerFileText,
    rangeText,
    setRangeText,
    watermarkText,
    setWatermarkText,
    imagePaths,
    analysis,
    draggedIndex,
    setDraggedIndex: setDragged,
    moveMergeRow: dropMergeRow,
    runSelectedTool,
    addPageNumbers,
    addWatermark,
    chooseImages,
    imagesToPdf,
    exportScannedPages,
    inspectFirstFile,
    createPrivateCopy,
  };
}
