import { describe, expect, it } from "vitest";
import { MESSAGES, t2 } from "../src/lib/messages";
import { fileErrorText, imageDetailsText } from "../src/lib/rowText";

const en = MESSAGES.en;
const zh = MESSAGES["zh-CN"];

describe("Messages", () => {
  it("has the same 80 keys in both languages", () => {
    expect(Object.keys(en)).toHaveLength(80);
    expect(Object.keys(zh).sort()).toEqual(Object.keys(en).sort());
  });

  it("writes the texts that take values", () => {
    expect([en.queueSummary(1, "2 KB"), zh.queueSummary(1, "2 KB"), en.queueSummary(0, "0 B")]).toEqual([
      "1 file · 2 KB",
      "1 个文件 · 2 KB",
      "0 files · 0 B",
    ]);
    expect([en.compressFiles(0), en.compressFiles(1), en.compressFiles(3)]).toEqual([
      "Start compressing",
      "Compress 1 file",
      "Compress 3 files",
    ]);
    expect([zh.compressFiles(0), zh.compressFiles(3)]).toEqual(["开始压缩", "压缩 3 个文件"]);
    expect([en.completed(1), en.completed(0), zh.completed(2)]).toEqual(["1 file completed", "0 files completed", "2 个文件已完成"]);
    expect([en.saved("25"), zh.saved("25")]).toEqual(["25% saved", "节省 25%"]);
    expect([en.savedBytes("1.0 MB"), zh.savedBytes("1.0 MB")]).toEqual(["1.0 MB saved", "节省 1.0 MB"]);
    expect([en.duration("1.5"), zh.duration("1.5")]).toEqual(["1.5s", "用时 1.5 秒"]);
    expect([en.imageDetails(3, 160, en.color), zh.imageDetails(3, 160, zh.grayscale)]).toEqual([
      "3 images · 160 DPI · Color",
      "3 张图片 · 160 DPI · 灰度优化",
    ]);
  });

  it("picks inline texts by locale", () => {
    expect([t2("en", "Version", "版本"), t2("zh-CN", "Version", "版本")]).toEqual(["Version", "版本"]);
  });
});

describe("fileErrorText", () => {
  it.each([
    ["encrypted_pdf", "This PDF is encrypted. Enter its password.", "PDF 已加密，请输入密码。"],
    ["wrong_password", "The PDF password is incorrect.", "PDF 密码不正确。"],
    ["invalid_pdf", "The file is damaged or is not a valid PDF.", "文件损坏或不是有效的 PDF。"],
    ["permission_denied", "No write permission. Choose another output folder.", "没有写入权限，请更换输出目录。"],
    ["file_in_use", "The file is in use. Close it and retry.", "文件正在被其他程序占用，请关闭后重试。"],
    ["disk_full", "Not enough disk space. Free space or choose another folder.", "磁盘空间不足，请清理空间或更换输出目录。"],
    ["out_of_memory", "Not enough memory. Retry with fewer files.", "内存不足，请减少批量文件数量后重试。"],
  ])("%s has the page's own text", (errorCode, english, chinese) => {
    const row = { error: "back-end text", errorCode };
    expect([fileErrorText(row, en), fileErrorText(row, zh)]).toEqual([english, chinese]);
  });

  it.each([
    [{ error: "Compression cancelled", errorCode: "cancelled" }, "Compression cancelled"],
    [{ error: "无法写入 PDF：x", errorCode: "processing_error" }, "无法写入 PDF：x"],
    [{ error: "odd", errorCode: "" }, "odd"],
    [{ error: "odd", errorCode: "toString" }, "odd"],
    [{ error: "no code" }, "no code"],
    [{}, "Processing failed"],
  ])("%o shows %s", (row, text) => {
    expect(fileErrorText(row, en)).toBe(text);
  });
});

describe("imageDetailsText", () => {
  it.each([
    [{ imagesProcessed: 0, targetDpi: 160, strategy: "color" }, null],
    [{}, null],
    [{ imagesProcessed: 4, targetDpi: 110, strategy: "black-white" }, "4 images · 110 DPI · B&W enhanced"],
    [{ imagesProcessed: 1, targetDpi: 160, strategy: "grayscale" }, "1 images · 160 DPI · Grayscale"],
    [{ imagesProcessed: 2, strategy: "structure-only" }, "2 images · 0 DPI · Color"],
  ])("%o -> %s", (row, text) => {
    expect(imageDetailsText(row, en)).toBe(text);
  });
});
