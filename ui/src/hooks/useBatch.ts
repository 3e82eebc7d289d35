import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { errorText, messageAfterLastBar } from "../lib/format";
import { createHistoryEntry, randomUuid } from "../lib/history";
import { nonEmptyPasswords } from "../lib/passwords";
import { applyProgressEvents, resetRows } from "../lib/queue";
import type { CompressionProgress, HistoryEntry } from "../lib/types";
import type { Shell } from "../shell";
import type { BatchOptionsState } from "./useBatchOptions";
import { useLatest } from "./useLatest";
import type { QueueState } from "./useQueue";
import type { SettingsState } from "./useSettings";

export interface BatchState {
  /** A batch or another exclusive compression is in progress. */
  running: boolean;
  cancelling: boolean;
  elapsedSeconds: number;
  /** Duration of the last batch call in milliseconds. */
  lastDurationMs: number;
  /** Compresses every row, or with `retryFailed` only the failed ones. */
  runBatch(retryFailed: boolean): Promise<void>;
  cancelBatch(): Promise<void>;
  /**
   * Runs other work in the running state (ticker, progress line, cancel
   * button); does nothing while something runs.
   */
  withRunning(work: () => Promise<void>): Promise<void>;
}

interface BatchInputs {
  shell: Shell;
  queue: QueueState;
  settings: SettingsState;
  options: BatchOptionsState;
  addHistoryEntry(entry: HistoryEntry): void;
  setNotice(text: string): void;
  cancelFailedText: string;
}

const now = () => performance.now();

export function useBatch(inputs: BatchInputs): BatchState {
  const { shell } = inputs;
  const [running, setRunning] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [elapsedSeconds, setElapsedSeconds] = useState(0);
  const [lastDurationMs, setLastDurationMs] = useState(0);
  const latest = useLatest(inputs);
  // Guards read synchronously: a second click lands before the next rendering.
  const runningNow = useRef(false);
  const cancellingNow = useRef(false);

  // Rows follow their files only through the progress events. Events that
  // arrive within one frame change the queue together: a long queue renders
  // once a frame however fast the files go.
  const setQueue = inputs.queue.setQueue;
  useEffect(() => {
    let pending: CompressionProgress[] = [];
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const flush = () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      timer = undefined;
      const events = pending;
      pending = [];
      if (events.length) setQueue((queue) => applyProgressEvents(queue, events));
    };
    const stop = shell.listen("compression-progress", (progress) => {
      pending.push(progress);
      if (timer !== undefined) return;
      // The timer covers a window that draws no frames (hidden or minimised).
      frame = requestAnimationFrame(flush);
      timer = setTimeout(flush, 250);
    });
    return () => {
      stop();
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [shell, setQueue]);

  useEffect(() => {
    if (!running) return;
    const start = now();
    setElapsedSeconds(0);
    const timer = setInterval(() => setElapsedSeconds(Math.floor((now() - start) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [running]);

  const begin = () => {
    runningNow.current = true;
    cancellingNow.current = false;
    setRunning(true);
    setCancelling(false);
    // In the same rendering as `running`: the ticker's reset comes only after it is drawn.
    setElapsedSeconds(0);
  };
  const end = () => {
    runningNow.current = false;
    cancellingNow.current = false;
    setRunning(false);
    setCancelling(false);
  };

  const runBatch = useCallback(
    async (retryFailed: boolean) => {
      const { queue, settings, options } = latest.current;
      const rows = retryFailed ? queue.queue.filter((row) => row.status === "error") : queue.queue;
      if (rows.length === 0 || !settings.outputDir || runningNow.current) return;
      const paths = rows.map((row) => row.path);
      const start = now();
      begin();
      queue.setQueue((current) => resetRows(current, new Set(paths)));
      try {
        const results = await shell.invoke("compress_pdfs", {
          paths,
          outputDir: settings.outputDir,
          quality: settings.quality,
          advancedSettings: settings.advancedEnabled ? settings.advanced : null,
          password: options.globalPassword ? options.globalPassword : null,
          filePasswords: nonEmptyPasswords(options.filePasswords),
          preserveEncryption: options.preserveEncryption,
          inputRoot: queue.inputRoot ? queue.inputRoot : null,
          preserveStructure: options.preserveStructure,
        });
        const mode = settings.advancedEnabled ? "custom" : settings.quality;
        latest.current.addHistoryEntry(createHistoryEntry(results, mode, new Date(), randomUuid()));
      } catch (error) {
        latest.current.setNotice(messageAfterLastBar(errorText(error)));
      } finally {
        setLastDurationMs(now() - start);
        end();
      }
    },
    [shell],
  );

  const cancelBatch = useCallback(async () => {
    if (!runningNow.current || cancellingNow.current) return;
    cancellingNow.current = true;
    setCancelling(true);
    try {
      const cancelled = await shell.invoke("cancel_compression", {});
      if (!cancelled) {
        cancellingNow.current = false;
        setCancelling(false);
      }
    } catch {
      cancellingNow.current = false;
      setCancelling(false);
      latest.current.setNotice(latest.current.cancelFailedText);
    }
  }, [shell]);

  const withRunning = useCallback(async (work: () => Promise<void>) => {
    if (runningNow.current) return;
    begin();
    try {
      await work();
    } finally {
      end();
    }
  }, []);

  return { running, cancelling, elapsedSeconds, lastDurationMs, runBatch, cancelBatch, withRunning };
}
