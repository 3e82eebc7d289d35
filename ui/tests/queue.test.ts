import { describe, expect, it } from "vitest";
import { appendNewRows, applyProgress, isPdfPath, removePath, resetRows } from "../src/lib/queue";
import { percentText } from "../src/lib/format";
import { queueTotals, rowSaving } from "../src/lib/totals";
import type { QueueItem } from "../src/lib/types";
import { fileResult } from "./support";

const row = (path: string, extra: Partial<QueueItem> = {}): QueueItem => ({
  path,
  name: path.split("/").pop()!,
  size: 1000,
  status: "ready",
  ...extra,
});

describe("adding files", () => {
  it("takes PDF paths in any letter case", () => {
    expect(["a.pdf", "b.PDF", "c.Pdf", "d.pdfx", "e.txt", "folder", ".pdf"].filter(isPdfPath)).toEqual([
      "a.pdf",
      "b.PDF",
      "c.Pdf",
      ".pdf",
    ]);
  });

  it("skips paths already queued in another letter case and keeps duplicates within one call", () => {
    const queue = [row("/in/A.pdf")];
    const next = appendNewRows(queue, ["/in/a.PDF", "/in/b.pdf", "/in/b.pdf"], { "/in/b.pdf": 77 });
    expect(next.map((r) => [r.path, r.name, r.size, r.status])).toEqual([
      ["/in/A.pdf", "A.pdf", 1000, "ready"],
      ["/in/b.pdf", "b.pdf", 77, "ready"],
      ["/in/b.pdf", "b.pdf", 77, "ready"],
    ]);
  });

  it("gives size 0 to a path the reply lacks", () => {
    expect(appendNewRows([], ["/x.pdf"], {})[0].size).toBe(0);
  });
});

describe("progress events", () => {
  it("moves every row with exactly that path and leaves other paths alone", () => {
    const queue = [row("/a.pdf"), row("/A.pdf"), row("/a.pdf")];
    const started = applyProgress(queue, { index: 0, total: 1, inputPath: "/a.pdf", result: null });
    expect(started.map((r) => r.status)).toEqual(["processing", "ready", "processing"]);
    expect(started[1]).toBe(queue[1]);
    expect(applyProgress(queue, { index: 0, total: 1, inputPath: "/other.pdf", result: null })).toBe(queue);
  });

  it("copies a success's fields and leaves null ones absent", () => {
    const [done] = applyProgress([row("/a.pdf", { error: "old", errorCode: "x" })], {
      index: 0,
      total: 1,
      inputPath: "/a.pdf",
      result: fileResult({ inputPath: "/a.pdf", targetDpi: null, strategy: null, usedOriginal: true }),
    });
    expect(done).toMatchObject({ status: "done", outputBytes: 600, outputPath: "/out/a-compressed.pdf", imagesProcessed: 2, usedOriginal: true });
    expect("targetDpi" in done).toBe(false);
    expect("strategy" in done).toBe(false);
  });

  it("copies a failure's error and code", () => {
    const result = fileResult({ success: false, outputPath: null, outputBytes: null, error: "Compression cancelled", errorCode: null });
    const [failed] = applyProgress([row("/a.pdf", { errorCode: "old" })], { index: 0, total: 1, inputPath: "/a.pdf", result });
    expect(failed.status).toBe("error");
    expect(failed.error).toBe("Compression cancelled");
    expect("errorCode" in failed).toBe(false);
  });
});

describe("resetting and removing", () => {
  it("resets only the batch's rows and keeps their other result fields", () => {
    const queue = [
      row("/a.pdf", { status: "error", error: "e", errorCode: "invalid_pdf" }),
      row("/b.pdf", { status: "done", outputBytes: 5, outputPath: "/o.pdf", usedOriginal: true, imagesProcessed: 3 }),
    ];
    const reset = resetRows(queue, new Set(["/a.pdf", "/b.pdf"]));
    expect(reset[0]).toEqual({ path: "/a.pdf", name: "a.pdf", size: 1000, status: "ready", errorCode: "invalid_pdf" });
    expect(reset[1]).toEqual({ path: "/b.pdf", name: "b.pdf", size: 1000, status: "ready", imagesProcessed: 3 });
    expect(resetRows(queue, new Set(["/a.pdf"]))[1]).toBe(queue[1]);
  });

  it("removes every row with the path", () => {
    expect(removePath([row("/a.pdf"), row("/b.pdf"), row("/a.pdf")], "/a.pdf").map((r) => r.path)).toEqual(["/b.pdf"]);
  });
});

describe("derived totals", () => {
  it("is all zero for an empty queue", () => {
    expect(queueTotals([])).toEqual({ totalIn: 0, totalOut: 0, done: 0, failed: 0, progress: 0, savedPercent: 0, savedBytes: 0 });
  });

  it("counts outputs where present and sizes elsewhere", () => {
    const totals = queueTotals([
      row("/a.pdf", { size: 1000, status: "done", outputBytes: 250 }),
      row("/b.pdf", { size: 1000, status: "error" }),
      row("/c.pdf", { size: 2000, status: "processing" }),
    ]);
    expect(totals).toEqual({ totalIn: 4000, totalOut: 3250, done: 1, failed: 1, progress: (2 / 3) * 100, savedPercent: 18.75, savedBytes: 750 });
  });

  it("never reports a negative saving", () => {
    const totals = queueTotals([row("/a.pdf", { size: 100, status: "done", outputBytes: 150 })]);
    expect([totals.savedPercent, totals.savedBytes]).toEqual([0, 0]);
  });

  it.each([
    [{ size: 1000, outputBytes: 750 }, 25],
    [{ size: 1000, outputBytes: 1000 }, 0],
    [{ size: 1000, outputBytes: 1200 }, 0],
    [{ size: 0, outputBytes: 10 }, null],
    [{ size: 1000 }, null],
  ])("row saving of %o is %s", (fields, saving) => {
    expect(rowSaving(row("/a.pdf", fields))).toBe(saving);
  });

  // 100 - 109 / 200 x 100 lands just below 45.5 in floating point, which would show an exact half as 45.
  it.each([
    [200, 109, "46"],
    [200, 111, "45"],
    [600, 327, "46"],
  ])("shows a saving of %i -> %i bytes that is an exact half rounded upward as %s%%", (size, outputBytes, shown) => {
    const done = row("/a.pdf", { size, outputBytes, status: "done" });
    expect(percentText(rowSaving(done)!)).toBe(shown);
    expect(percentText(queueTotals([done]).savedPercent)).toBe(shown);
  });
});
