// Reordering the queue by dragging a merge row onto another.
import type { QueueItem } from "./types";

/** The dragged row taken out and put in at `target`; the same queue when there is nothing to move. */
export function moveMergeRow(queue: readonly QueueItem[], dragged: number | null, target: number): QueueItem[] {
  if (dragged === null || dragged === target || dragged < 0 || dragged >= queue.length || target < 0 || target >= queue.length)
    return queue as QueueItem[];
  const next = queue.slice();
  const [row] = next.splice(dragged, 1);
  next.splice(target, 0, row);
  return next;
}
