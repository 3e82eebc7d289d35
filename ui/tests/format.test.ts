import { describe, expect, it } from "vitest";
import { baseName, formatBytes, messageAfterLastBar, oneDecimal, percentText } from "../src/lib/format";

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [undefined, "0 B"],
    [null, "0 B"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [2047, "2 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [10_485_760, "10.0 MB"],
    [1_572_864, "1.5 MB"],
    [1_101_005, "1.1 MB"], // 1.05 MB halves upward
    [1024 ** 3, "1.0 GB"],
    [5 * 1024 ** 4, "5120.0 GB"],
  ])("%s bytes read %s", (bytes, text) => {
    expect(formatBytes(bytes as number)).toBe(text);
  });
});

describe("baseName", () => {
  it.each([
    ["/home/me/report.pdf", "report.pdf"],
    ["C:\\in\\sub\\x.PDF", "x.PDF"],
    ["C:\\in/mixed\\last.pdf", "last.pdf"],
    ["plain.pdf", "plain.pdf"],
    ["folder/", ""],
  ])("%s -> %s", (path, name) => {
    expect(baseName(path)).toBe(name);
  });
});

describe("rounding", () => {
  it("shows percentages whole with halves upward", () => {
    expect([percentText(24.5), percentText(24.49), percentText(0), percentText(99.5)]).toEqual(["25", "24", "0", "100"]);
  });
  it("shows seconds with one decimal, halves upward", () => {
    expect([oneDecimal(1.25), oneDecimal(0), oneDecimal(12.34)]).toEqual(["1.3", "0.0", "12.3"]);
  });
  it("cuts an error text after its last bar", () => {
    expect(messageAfterLastBar("invalid_target|Target size must be between 0.1 MB and 10 GB")).toBe(
      "Target size must be between 0.1 MB and 10 GB",
    );
    expect(messageAfterLastBar("a|b|c")).toBe("c");
    expect(messageAfterLastBar("A compression job is already running")).toBe("A compression job is already running");
  });
});
