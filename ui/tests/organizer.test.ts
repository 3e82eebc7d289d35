import { describe, expect, it } from "vitest";
import { moveMergeRow } from "../src/lib/mergeRows";
import {
  deletePage,
  movePage,
  organizerFor,
  resetPageOrder,
  rotatePage,
  undoPageOrder,
  UNDO_LIMIT,
  withoutPages,
  type PageOrganizer,
} from "../src/lib/organizer";
import type { QueueItem } from "../src/lib/types";

const apply = (start: PageOrganizer, ...steps: ((o: PageOrganizer) => PageOrganizer)[]) => steps.reduce((o, step) => step(o), start);

describe("page organizer", () => {
  it.each<[string, ((o: PageOrganizer) => PageOrganizer)[], number[], number]>([
    ["moves right", [(o) => movePage(o, 0, 1)], [2, 1, 3, 4], 1],
    ["moves left", [(o) => movePage(o, 3, -1)], [1, 2, 4, 3], 1],
    ["ignores a move off the left end", [(o) => movePage(o, 0, -1)], [1, 2, 3, 4], 0],
    ["ignores a move off the right end", [(o) => movePage(o, 3, 1)], [1, 2, 3, 4], 0],
    ["deletes a page", [(o) => deletePage(o, 3)], [1, 2, 4], 1],
    ["keeps the last page", [(o) => deletePage(o, 1), (o) => deletePage(o, 2), (o) => deletePage(o, 3), (o) => deletePage(o, 4)], [4], 3],
    ["undoes a delete", [(o) => deletePage(o, 2), undoPageOrder], [1, 2, 3, 4], 0],
    ["undo with nothing to undo", [undoPageOrder], [1, 2, 3, 4], 0],
    ["resets and can undo the reset", [(o) => deletePage(o, 2), resetPageOrder, undoPageOrder], [1, 3, 4], 1],
  ])("%s", (_name, steps, order, undoDepth) => {
    const result = apply(organizerFor(4), ...steps);
    expect(result.pageOrder).toEqual(order);
    expect(result.undoStack).toHaveLength(undoDepth);
  });

  it("keeps the last 20 orders of 25 moves", () => {
    let organizer = organizerFor(30);
    const orders: number[][] = [];
    for (let i = 0; i < 25; i++) {
      orders.push(organizer.pageOrder);
      organizer = movePage(organizer, i, 1);
    }
    expect(organizer.undoStack).toEqual(orders.slice(-UNDO_LIMIT));
    for (let i = 0; i < 25; i++) organizer = undoPageOrder(organizer);
    expect(organizer.pageOrder).toEqual(orders[5]);
  });

  it("turns a page in quarter turns outside the undo history; reset clears them, undo does not bring them back", () => {
    let organizer = apply(organizerFor(4), (o) => rotatePage(o, 3), (o) => rotatePage(o, 3));
    expect(organizer.rotations).toEqual({ 3: 180 });
    expect(organizer.undoStack).toEqual([]);
    organizer = apply(organizer, (o) => rotatePage(o, 3), (o) => rotatePage(o, 3), (o) => rotatePage(o, 1));
    expect(organizer.rotations).toEqual({ 1: 90, 3: 0 });
    organizer = undoPageOrder(resetPageOrder(organizer));
    expect(organizer.rotations).toEqual({});
    organizer = undoPageOrder(rotatePage(deletePage(organizer, 2), 4));
    expect(organizer.rotations).toEqual({ 4: 90 });
  });

  it("forgets the pages without a document but keeps history and rotations for the next count", () => {
    const organizer = withoutPages(apply(organizerFor(3), (o) => deletePage(o, 1), (o) => rotatePage(o, 2)));
    expect(organizer).toEqual({ pageCount: 0, pageOrder: [], undoStack: [[1, 2, 3]], rotations: { 2: 90 } });
    expect(organizerFor(2)).toEqual({ pageCount: 2, pageOrder: [1, 2], undoStack: [], rotations: {} });
  });
});

describe("merge rows", () => {
  const queue = ["a", "b", "c", "d"].map((name): QueueItem => ({ path: `/in/${name}.pdf`, name, size: 1, status: "ready" }));
  const names = (rows: QueueItem[]) => rows.map((row) => row.name).join("");

  it.each<[number | null, number, string]>([
    [0, 2, "bcad"],
    [3, 0, "dabc"],
    [1, 2, "acbd"],
    [2, 2, "abcd"],
    [null, 1, "abcd"],
    [5, 1, "abcd"],
  ])("drags row %j onto row %i", (dragged, target, order) => {
    expect(names(moveMergeRow(queue, dragged, target))).toBe(order);
  });
});
