import { useCallback, useState } from "preact/hooks";
import { errorText, messageAfterLastBar } from "../lib/format";
import { readNumber } from "../lib/numbers";
import { passwordFor } from "../lib/passwords";
import type { Shell } from "../shell";
import type { BatchState } from "./useBatch";
import type { BatchOptionsState } from "./useBatchOptions";
import { useLatest } from "./useLatest";
import type { QueueState } from "./useQueue";

export interface TargetSizeState {
  /** The target size field as typed. */
  targetMbText: string;
  setTargetMbText(text: string): void;
  /** The field holds a number other than 0. */
  targetValid: boolean;
  compressToTarget(): Promise<void>;
}

interface TargetSizeInputs {
  shell: Shell;
  queue: QueueState;
  outputDir: string;
  options: BatchOptionsState;
  batch: BatchState;
  setNotice(text: string): void;
  setToolResult(result: string): void;
}

/** A number other than 0; text that is not a number counts as none. */
export function targetMegabytes(text: string): number | null {
  const value = readNumber(text);
  return value === null || value === 0 ? null : value;
}

/** Compresses the first queued file down to a size, in the compress view's running state. */
export function useTargetSize(inputs: TargetSizeInputs): TargetSizeState {
  const { shell } = inputs;
  const [targetMbText, setTargetMbText] = useState("");
  const latest = useLatest({ ...inputs, targetMbText });

  const compressToTarget = useCallback(async () => {
    const { queue, outputDir, options, batch } = latest.current;
    const first = queue.queue[0];
    const targetMb = targetMegabytes(latest.current.targetMbText);
    if (!first || !outputDir || targetMb === null) return;
    await batch.withRunning(async () => {
      latest.current.setToolResult("");
      try {
        const path = await shell.invoke("compress_pdf_to_target", {
          path: first.path,
          outputDir,
          targetMb,
          password: passwordFor(first.path, options.filePasswords, options.globalPassword),
          preserveEncryption: options.preserveEncryption,
        });
        latest.current.setToolResult(path);
        await shell.invoke("open_result", { path, reveal: true });
      } catch (error) {
        latest.current.setNotice(messageAfterLastBar(errorText(error)));
      }
    });
  }, [shell]);

  return { targetMbText, setTargetMbText, targetValid: targetMegabytes(targetMbText) !== null, compressToTarget };
}
