// Pure changes of the file queue: adding, progress, resetting, removing.
import { baseName } from "./format";
import type { CompressionProgress, FileResult, QueueItem } from "./types";

export function isPdfPath(path: string): boolean {
  return path.toLowerCase().endsWith(".pdf");
}

/**
 * Appends the paths that no row holds yet (compared without letter case), in
 * the given order. The same path twice in one call is added twice.
 */
export function appendNewRows(
  queue: readonly QueueItem[],
  paths: readonly string[],
  sizes: Readonly<Record<string, number>>,
): QueueItem[] {
  const queued = new Set(queue.map((row) => row.path.toLowerCase()));
  const added: QueueItem[] = paths
    .filter((path) => !queued.has(path.toLowerCase()))
    .map((path) => {
      const size = Object.prototype.hasOwnProperty.call(sizes, path) ? Number(sizes[path]) : 0;
      return { path, name: baseName(path), size: Number.isFinite(size) ? size : 0, status: "ready" };
    });
  return added.length === 0 ? (queue as QueueItem[]) : [...queue, ...added];
}

function rowWithResult(row: QueueItem, result: FileResult | null): QueueItem {
  if (result === null) return { ...row, status: "processing" };
  if (!result.success) {
    const failed: QueueItem = { ...row, status: "error", error: result.error ?? undefined };
    if (result.errorCode === null || result.errorCode === undefined) delete failed.errorCode;
    else failed.errorCode = result.errorCode;
    if (failed.error === undefined) delete failed.error;
    return failed;
  }
  const done: QueueItem = {
    ...row,
    status: "done",
    imagesProcessed: result.imagesProcessed,
    durationMs: result.durationMs,
    imagesSeen: result.imagesSeen,
    imagesDownsampled: result.imagesDownsampled,
    usedOriginal: result.usedOriginal,
  };
  for (const key of ["outputBytes", "outputPath", "targetDpi", "strategy"] as const) {
    const value = result[key];
    if (value === null || value === undefined) delete done[key];
    else (done as unknown as Record<string, unknown>)[key] = value;
  }
  return done;
}

/**
 * Every row whose path equals an event's path exactly takes that event's
 * state, events in their order; the same array comes back when no row
 * matches, so nothing renders.
 */
export function applyProgressEvents(queue: readonly QueueItem[], events: readonly CompressionProgress[]): QueueItem[] {
  const paths = new Set(events.map((event) => event.inputPath));
  const rowsByPath = new Map<string, number[]>();
  for (let i = 0; i < queue.length; i++) {
    const path = queue[i].path;
    if (!paths.has(path)) continue;
    const rows = rowsByPath.get(path);
    if (rows) rows.push(i);
    else rowsByPath.set(path, [i]);
  }
  if (rowsByPath.size === 0) return queue as QueueItem[];
  const changed = queue.slice();
  for (const event of events)
    for (const i of rowsByPath.get(event.inputPath) ?? []) changed[i] = rowWithResult(changed[i], event.result ?? null);
  return changed;
}

export function applyProgress(queue: readonly QueueItem[], progress: CompressionProgress): QueueItem[] {
  return applyProgressEvents(queue, [progress]);
}

/** A batch's rows start over: "ready", without the last outcome's error, output and kept-original mark. */
export function resetRows(queue: readonly QueueItem[], paths: ReadonlySet<string>): QueueItem[] {
  return queue.map((row) => {
    if (!paths.has(row.path)) return row;
    const { error: _error, outputBytes: _bytes, outputPath: _path, usedOriginal: _original, ...rest } = row;
    return { ...rest, status: "ready" };
  });
}

export function removePath(queue: readonly QueueItem[], path: string): QueueItem[] {
  return queue.filter((row) => row.path !== path);
}
