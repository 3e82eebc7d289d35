// Figures derived from the queue at every rendering.
import type { QueueItem } from "./types";

export interface QueueTotals {
  totalIn: number;
  totalOut: number;
  done: number;
  failed: number;
  /** (done + failed) / rows x 100; 0 for an empty queue. */
  progress: number;
  savedPercent: number;
  savedBytes: number;
}

export function queueTotals(queue: readonly QueueItem[]): QueueTotals {
  let totalIn = 0;
  let totalOut = 0;
  let done = 0;
  let failed = 0;
  for (const row of queue) {
    totalIn += row.size;
    totalOut += row.outputBytes ?? row.size;
    if (row.status === "done") done++;
    else if (row.status === "error") failed++;
  }
  return {
    totalIn,
    totalOut,
    done,
    failed,
    progress: queue.length === 0 ? 0 : ((done + failed) / queue.length) * 100,
    savedPercent: totalIn === 0 ? 0 : savingPercent(totalIn, totalOut),
    savedBytes: Math.max(0, totalIn - totalOut),
  };
}

/** The row's saving in percent, or null without an output size or with an empty input. */
export function rowSaving(row: QueueItem): number | null {
  if (row.outputBytes === undefined || !(row.size > 0)) return null;
  return savingPercent(row.size, row.outputBytes);
}

/**
 * max(0, 100 - out / in x 100), with one rounding step only: an exact half
 * stays exact, so it rounds upward when shown (109 of 200 bytes is 45.5 %).
 */
function savingPercent(inputBytes: number, outputBytes: number): number {
  return Math.max(0, (100 * (inputBytes - outputBytes)) / inputBytes);
}
