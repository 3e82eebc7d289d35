// The page organizer: the kept pages in their new order, their rotations and
// the orders that "Undo" goes back to.
import { allPages } from "./pageRanges";

export const UNDO_LIMIT = 20;

export interface PageOrganizer {
  /** Pages of the document; 0 while unknown. */
  pageCount: number;
  /** Kept pages (1-based), each at most once, in their new order. */
  pageOrder: number[];
  /** Earlier orders, newest last. */
  undoStack: number[][];
  /** Degrees by page; a page without an entry is not turned. */
  rotations: Record<number, number>;
}

export const EMPTY_ORGANIZER: PageOrganizer = { pageCount: 0, pageOrder: [], undoStack: [], rotations: {} };

/** A freshly counted document: its own pages, no history, no rotation. */
export function organizerFor(count: number): PageOrganizer {
  return { pageCount: count, pageOrder: allPages(count), undoStack: [], rotations: {} };
}

/** No document: the pages go, the history and rotations wait for the next count. */
export function withoutPages(organizer: PageOrganizer): PageOrganizer {
  if (organizer.pageCount === 0 && organizer.pageOrder.length === 0) return organizer;
  return { ...organizer, pageCount: 0, pageOrder: [] };
}

function pushed(organizer: PageOrganizer): number[][] {
  return [...organizer.undoStack, organizer.pageOrder].slice(-UNDO_LIMIT);
}

/** Swaps the chip at `index` with its neighbour to the left (-1) or right (+1). */
export function movePage(organizer: PageOrganizer, index: number, direction: -1 | 1): PageOrganizer {
  const target = index + direction;
  const order = organizer.pageOrder;
  if (index < 0 || index >= order.length || target < 0 || target >= order.length) return organizer;
  const pageOrder = order.slice();
  [pageOrder[index], pageOrder[target]] = [pageOrder[target], pageOrder[index]];
  return { ...organizer, undoStack: pushed(organizer), pageOrder };
}

/** A quarter turn clockwise; not part of the undo history. */
export function rotatePage(organizer: PageOrganizer, page: number): PageOrganizer {
  const degrees = ((organizer.rotations[page] ?? 0) + 90) % 360;
  return { ...organizer, rotations: { ...organizer.rotations, [page]: degrees } };
}

export function deletePage(organizer: PageOrganizer, page: number): PageOrganizer {
  if (organizer.pageOrder.length <= 1) return organizer;
  return { ...organizer, undoStack: pushed(organizer), pageOrder: organizer.pageOrder.filter((kept) => kept !== page) };
}

export function resetPageOrder(organizer: PageOrganizer): PageOrganizer {
  return { ...organizer, undoStack: pushed(organizer), pageOrder: allPages(organizer.pageCount), rotations: {} };
}

/** Back to the previous order; rotations stay as they are. */
export function undoPageOrder(organizer: PageOrganizer): PageOrganizer {
  if (organizer.undoStack.length === 0) return organizer;
  const undoStack = organizer.undoStack.slice(0, -1);
  return { ...organizer, undoStack, pageOrder: organizer.undoStack[organizer.undoStack.length - 1] };
}
