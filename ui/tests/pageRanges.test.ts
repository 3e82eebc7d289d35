import { describe, expect, it } from "vitest";
import { readNumber } from "../src/lib/numbers";
import { buildSplitRanges, parsePageList, type SplitChoice } from "../src/lib/pageRanges";
import { panelResultText } from "../src/lib/toolResult";

describe("parsePageList", () => {
  it.each([
    ["1-3,5", 6, [1, 2, 3, 5]],
    [" 3 , 1 ,3 ", 6, [3, 1, 3]],
    ["9-7", 6, []],
    ["0,7,2", 6, [2]],
    [",,4,", 6, [4]],
    ["", 6, []],
    ["2-99999999", 5, [2, 3, 4, 5]],
    ["1-99999999999999999999", 3, [1, 2, 3]],
    ["99999999999999999999999", 5, []],
    ["1-3", 0, []],
  ])("%j on %i pages gives %j", (text, count, pages) => {
    expect(parsePageList(text, count)).toEqual(pages);
  });

  it.each(["1 - 3", "-2", "+2", "1-", "a", "1.5", "2-3-4", "1;2"])("refuses %j", (text) => {
    expect(parsePageList(text, 6)).toBeNull();
  });
});

describe("buildSplitRanges", () => {
  const choice = (overrides: Partial<SplitChoice>): SplitChoice => ({ mode: "each", pagesPerFile: 2, rangeText: "", ...overrides });

  it.each<[Partial<SplitChoice>, number, number[][] | null]>([
    [{ mode: "each" }, 3, [[1], [2], [3]]],
    [{ mode: "each" }, 0, []],
    [{ mode: "fixed", pagesPerFile: 3 }, 10, [[1, 2, 3], [4, 5, 6], [7, 8, 9], [10]]],
    [{ mode: "fixed", pagesPerFile: 2 }, 4, [[1, 2], [3, 4]]],
    [{ mode: "fixed", pagesPerFile: 999 }, 4, [[1, 2, 3, 4]]],
    [{ mode: "ranges", rangeText: "1-3; 5 ;9-7" }, 6, [[1, 2, 3], [5], []]],
    [{ mode: "ranges", rangeText: "3,1,3" }, 6, [[3, 1, 3]]],
    [{ mode: "ranges", rangeText: "  " }, 6, [[]]],
    [{ mode: "ranges", rangeText: "1 - 3" }, 6, null],
    [{ mode: "ranges", rangeText: "1-2;x" }, 6, null],
  ])("%j on %i pages", (overrides, count, ranges) => {
    expect(buildSplitRanges(choice(overrides), count)).toEqual(ranges);
  });
});

describe("number fields", () => {
  it.each<[string, number | null]>([
    ["3", 3],
    [" 0.5 ", 0.5],
    [".5", 0.5],
    ["1e2", 100],
    ["-2", -2],
    ["", null],
    ["  ", null],
    ["abc", null],
    ["0x10", null],
    ["1e999", null],
    ["Infinity", null],
    ["3 4", null],
  ])("%j reads %j", (text, value) => {
    expect(readNumber(text)).toBe(value);
  });
});

describe("tool panel result text", () => {
  it("reads an error with the failure label and a full-width colon, keeping the marker's space", () => {
    expect(panelResultText("ERROR: encrypted_pdf|Password required", "Processing failed")).toBe(
      "Processing failed： encrypted_pdf|Password required",
    );
    expect(panelResultText("/out/a-organized.pdf", "Processing failed")).toBe("/out/a-organized.pdf");
  });
});
