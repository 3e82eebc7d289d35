import { describe, expect, it } from "vitest";
import { createHistoryEntry, randomUuid, readHistory, withHistoryEntry, type StoredHistoryEntry } from "../src/lib/history";
import type { HistoryEntry } from "../src/lib/types";
import { fileResult } from "./support";

const failed = fileResult({
  inputPath: "/in/b.pdf",
  outputPath: null,
  inputBytes: 500,
  outputBytes: null,
  savedPercent: null,
  success: false,
  error: "Input is not a PDF file",
  errorCode: "invalid_pdf",
});

describe("createHistoryEntry", () => {
  it("sums the returned results, counting a failed file's input as its output", () => {
    const entry = createHistoryEntry([fileResult(), failed], "balanced", new Date(Date.UTC(2025, 0, 2, 3, 4, 5, 6)), "id-1");
    expect(JSON.stringify(entry)).toBe(
      '{"id":"id-1","at":"2025-01-02T03:04:05.006Z","files":2,"succeeded":1,"inputBytes":1500,"outputBytes":1100,"mode":"balanced"}',
    );
  });

  it("records an empty reply as a batch of no files", () => {
    expect(createHistoryEntry([], "custom", new Date(0), "x")).toMatchObject({ files: 0, succeeded: 0, inputBytes: 0, outputBytes: 0, mode: "custom" });
  });
});

describe("history list", () => {
  const entry = (n: number): HistoryEntry => ({ id: String(n), at: "", files: 1, succeeded: 1, inputBytes: 1, outputBytes: 1, mode: "high" });

  it("keeps the newest 50, newest first", () => {
    let history: StoredHistoryEntry[] = [];
    for (let n = 1; n <= 55; n++) history = withHistoryEntry(history, entry(n));
    expect(history).toHaveLength(50);
    expect(history[0].id).toBe("55");
    expect(history[49].id).toBe("6");
  });

  it.each([
    [null, 0],
    ["", 0],
    ["not json", 0],
    ["{}", 0],
    ['{"0":{}}', 0],
    ["[]", 0],
    ['[{"id":"a"},3,null,"x",{"id":"b"}]', 2],
  ])("reads %s as %i entries", (text, count) => {
    expect(readHistory(text)).toHaveLength(count);
  });
});

describe("reading stored entries field by field", () => {
  const good = { id: "a", at: "2026-03-01T08:05:00.000Z", files: 3, succeeded: 2, inputBytes: 4096, outputBytes: 1024, mode: "high" };
  // Each field keeps its own type: text fields a string, counts a finite number.
  // A field that does not fit is left out; the rest of the entry stays.
  it.each([
    ["an object for at", { at: { when: 1 } }, "at"],
    ["an object for succeeded", { succeeded: { n: 2 } }, "succeeded"],
    ["an array for files", { files: [3] }, "files"],
    ["text for inputBytes", { inputBytes: "4096" }, "inputBytes"],
    ["null for outputBytes", { outputBytes: null }, "outputBytes"],
    ["a number for mode", { mode: 7 }, "mode"],
    ["a boolean for id", { id: true }, "id"],
  ])("drops %s", (_, change, dropped) => {
    const [read] = readHistory(JSON.stringify([{ ...good, ...change }]));
    const expected: Record<string, unknown> = { ...good };
    delete expected[dropped];
    expect(read).toEqual(expected);
  });

  it("keeps a well-typed entry as stored, keys of its own included", () => {
    expect(readHistory(JSON.stringify([{ ...good, note: { x: 1 } }]))).toEqual([{ ...good, note: { x: 1 } }]);
  });

  it("leaves out numbers that are not finite or below zero", () => {
    // JSON has no Infinity; a huge exponent reads as one.
    expect(readHistory('[{"files":1e999,"succeeded":-1,"inputBytes":5}]')).toEqual([{ inputBytes: 5 }]);
  });
});

describe("randomUuid", () => {
  it("is a version-4 UUID", () => {
    const ids = new Set(Array.from({ length: 20 }, () => randomUuid()));
    expect(ids.size).toBe(20);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});
