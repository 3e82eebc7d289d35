import { describe, expect, it } from "vitest";
import { createHistoryEntry, randomUuid, readHistory, withHistoryEntry } from "../src/lib/history";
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
    let history: HistoryEntry[] = [];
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

describe("randomUuid", () => {
  it("is a version-4 UUID", () => {
    const ids = new Set(Array.from({ length: 20 }, () => randomUuid()));
    expect(ids.size).toBe(20);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});
