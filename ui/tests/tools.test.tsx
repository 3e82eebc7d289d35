// @vitest-environment happy-dom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { memoryStore } from "../src/lib/settings";
import type { AnalysisResult, PagePreview, ViewId } from "../src/lib/types";
import { deferred, FakeShell, type Handlers } from "./fakeShell";
import { button, fileResult, queueFiles, startApp } from "./support";

afterEach(cleanup);

const PNG = (tag: string) => `data:image/png;base64,${tag}`;

async function start(handlers: Handlers = {}, options: { outputDir?: string; language?: string } = {}) {
  const store = memoryStore(options.outputDir === "" ? {} : { "quorvel.outputDir": options.outputDir ?? "/out" });
  return (await startApp({ shell: new FakeShell(handlers), store, language: options.language })).shell;
}

const show = (view: ViewId) => fireEvent.click(document.querySelector(`.nav-entry[data-view="${view}"]`)!);
const cardButton = (name: string) => within(document.querySelector<HTMLElement>(".tool-card")!).getByRole<HTMLButtonElement>("button", { name });
const resultArea = () => document.querySelector<HTMLButtonElement>(".result-area");
const chips = () => [...document.querySelectorAll<HTMLElement>(".page-chip")];
const chipPages = () => chips().map((chip) => Number(chip.dataset.page));
const chipButton = (page: number, label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>(`.page-chip[data-page="${page}"] button`)].find((b) => b.textContent === label)!;
const passwordField = (path: string) =>
  document.querySelector<HTMLInputElement>(`.tool-file[data-path="${path}"] input[type="password"]`)!;
const type = (input: Element, value: string) => fireEvent.input(input, { target: { value } });
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 10)));

async function setGlobalPassword(password: string) {
  show("compress");
  fireEvent.click(button("Advanced"));
  type(screen.getByPlaceholderText("Only needed for encrypted files"), password);
}

describe("merge", () => {
  it("sends every queued path in order with the per-file passwords and no global password", async () => {
    const shell = await start({ merge_pdfs: () => "/out/merged.pdf" });
    await queueFiles(shell, ["/in/a.pdf"]);
    await setGlobalPassword("global");
    show("merge");
    expect(button("Run tool").disabled).toBe(true);
    await queueFiles(shell, ["/in/b.pdf", "/in/c.pdf"]);
    expect([...document.querySelectorAll(".tool-file-name")].map((n) => n.textContent)).toEqual([
      "⋮⋮ 1. a.pdf",
      "⋮⋮ 2. b.pdf",
      "⋮⋮ 3. c.pdf",
    ]);
    type(passwordField("/in/b.pdf"), "bee");
    type(passwordField("/in/c.pdf"), "x");
    type(passwordField("/in/c.pdf"), "");
    type(screen.getByPlaceholderText("merged.pdf"), " Combined.pdf");
    fireEvent.click(button("Run tool"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("/out/merged.pdf"));
    expect(JSON.stringify(shell.callsOf("merge_pdfs"))).toBe(
      JSON.stringify([
        { paths: ["/in/a.pdf", "/in/b.pdf", "/in/c.pdf"], outputDir: "/out", filename: " Combined.pdf", passwords: { "/in/b.pdf": "bee", "/in/c.pdf": "" } },
      ]),
    );
    fireEvent.click(resultArea()!);
    expect(shell.callsOf("open_result")).toEqual([{ path: "/out/merged.pdf", reveal: true }]);
  });

  it("reorders the queue by dragging one line onto another, for the compress view too", async () => {
    const shell = await start();
    await queueFiles(shell, ["/in/a.pdf", "/in/b.pdf", "/in/c.pdf"]);
    show("merge");
    const line = (index: number) => document.querySelectorAll<HTMLElement>(".tool-file")[index];
    fireEvent.dragStart(line(0));
    expect(line(0).classList.contains("dragged")).toBe(true);
    fireEvent.dragOver(line(2));
    fireEvent.drop(line(2));
    expect([...document.querySelectorAll(".tool-file")].map((n) => (n as HTMLElement).dataset.path)).toEqual([
      "/in/b.pdf",
      "/in/c.pdf",
      "/in/a.pdf",
    ]);
    expect(document.querySelector(".tool-file.dragged")).toBeNull();
    // A drop on itself only ends the drag.
    fireEvent.dragStart(line(1));
    fireEvent.drop(line(1));
    show("compress");
    expect([...document.querySelectorAll<HTMLElement>(".queue-row")].map((row) => row.dataset.path)).toEqual([
      "/in/b.pdf",
      "/in/c.pdf",
      "/in/a.pdf",
    ]);
  });

  it("shows a failure with the failure label and a full-width colon, and opens nothing", async () => {
    const shell = await start({
      merge_pdfs: () => {
        throw "encrypted_pdf|Password required";
      },
    });
    await queueFiles(shell, ["/in/a.pdf", "/in/b.pdf"]);
    show("merge");
    fireEvent.click(button("Run tool"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("Processing failed： encrypted_pdf|Password required"));
    expect(resultArea()!.classList.contains("failed")).toBe(true);
    fireEvent.click(resultArea()!);
    expect(shell.callsOf("open_result")).toEqual([]);
    // The result outlives a change of view; the convert view shows it unchanged.
    show("convert");
    expect(resultArea()?.textContent).toBe("ERROR: encrypted_pdf|Password required");
    // The about view shows it too, in the error style, and a click on it does nothing.
    show("about");
    expect(resultArea()?.textContent).toBe("ERROR: encrypted_pdf|Password required");
    expect(resultArea()!.classList.contains("failed")).toBe(true);
    fireEvent.click(resultArea()!);
    expect(shell.callsOf("open_result")).toEqual([]);
  });

  it("reads Working… and locks the tools while a call runs", async () => {
    const reply = deferred<string>();
    const shell = await start({ merge_pdfs: () => reply.promise });
    await queueFiles(shell, ["/in/a.pdf", "/in/b.pdf"]);
    show("merge");
    fireEvent.click(button("Run tool"));
    await waitFor(() => expect(button("Working…").disabled).toBe(true));
    fireEvent.click(button("Working…"));
    show("privacy");
    expect(button("Inspect").disabled).toBe(true);
    expect(button("Create private copy").disabled).toBe(true);
    reply.resolve("/out/merged.pdf");
    await waitFor(() => expect(button("Inspect").disabled).toBe(false));
    expect(shell.callsOf("merge_pdfs")).toHaveLength(1);
  });
});

describe("split", () => {
  const splitShell = (count: number) =>
    start({ pdf_page_count: () => count, split_pdf: ({ ranges }) => ranges.map((_, i) => `/out/a-part-${i + 1}.pdf`) });

  it("asks the page count with the file's password, then sends the parts of each mode", async () => {
    const shell = await splitShell(10);
    await queueFiles(shell, ["/in/a.pdf", "/in/b.pdf"]);
    await setGlobalPassword("global");
    show("split");
    fireEvent.click(button("Run tool"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("/out/a-part-1.pdf"));
    expect(shell.callsOf("pdf_page_count").at(-1)).toEqual({ path: "/in/a.pdf", password: "global" });
    expect(shell.callsOf("split_pdf")[0]).toEqual({
      path: "/in/a.pdf",
      outputDir: "/out",
      ranges: [[1], [2], [3], [4], [5], [6], [7], [8], [9], [10]],
      password: "global",
    });

    fireEvent.click(button("Every N pages"));
    const perFile = screen.getByLabelText("Pages per file") as HTMLInputElement;
    expect(perFile.value).toBe("2");
    type(perFile, "3");
    type(perFile, "");
    type(perFile, "abc");
    type(passwordField("/in/a.pdf"), "own");
    fireEvent.click(button("Run tool"));
    await waitFor(() => expect(shell.callsOf("split_pdf")).toHaveLength(2));
    expect(shell.callsOf("split_pdf")[1]).toMatchObject({ ranges: [[1, 2, 3], [4, 5, 6], [7, 8, 9], [10]], password: "own" });
    type(perFile, "0");
    fireEvent.click(button("Run tool"));
    await waitFor(() => expect(shell.callsOf("split_pdf")).toHaveLength(3));
    expect(shell.callsOf("split_pdf")[2].ranges).toEqual([[1], [2], [3], [4], [5], [6], [7], [8], [9], [10]]);
  });

  it.each<[string, number[][]]>([
    ["1-3; 5 ;9-7", [[1, 2, 3], [5], []]],
    ["3,1,3", [[3, 1, 3]]],
    ["", [[]]],
    ["2-99999999", [[2, 3, 4, 5, 6]]],
  ])("sends the ranges %j as %j", async (text, ranges) => {
    const shell = await splitShell(6);
    await queueFiles(shell, ["/in/a.pdf"]);
    show("split");
    fireEvent.click(button("Custom ranges"));
    type(screen.getByPlaceholderText("1-3;4-6 (optional)"), text);
    fireEvent.click(button("Run tool"));
    await waitFor(() => expect(shell.callsOf("split_pdf")).toHaveLength(1));
    expect(shell.callsOf("split_pdf")[0].ranges).toEqual(ranges);
  });

  it("reports a bad page list without splitting, and shows the folder when no part was written", async () => {
    const shell = await start({ pdf_page_count: () => 6, split_pdf: () => [] });
    await queueFiles(shell, ["/in/a.pdf"]);
    show("split");
    fireEvent.click(button("Custom ranges"));
    type(screen.getByPlaceholderText("1-3;4-6 (optional)"), "1 - 3");
    fireEvent.click(button("Run tool"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("Processing failed： Error: Invalid page range"));
    expect(shell.callsOf("split_pdf")).toEqual([]);
    type(screen.getByPlaceholderText("1-3;4-6 (optional)"), "1-2");
    fireEvent.click(button("Run tool"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("/out"));
  });

  it("reports a failed page count with the whole error text", async () => {
    const shell = await start({
      pdf_page_count: () => {
        throw "wrong_password|Incorrect PDF password";
      },
    });
    await queueFiles(shell, ["/in/a.pdf"]);
    show("split");
    fireEvent.click(button("Run tool"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("Processing failed： wrong_password|Incorrect PDF password"));
  });

  it("needs a file and an output folder", async () => {
    const shell = await start({}, { outputDir: "" });
    show("split");
    expect(button("Run tool").disabled).toBe(true);
    expect(resultArea()).toBeNull();
    await queueFiles(shell, ["/in/a.pdf"]);
    expect(button("Run tool").disabled).toBe(true);
    shell.dialogAnswers.push("/chosen");
    fireEvent.click(button("Choose output folder"));
    await waitFor(() => expect(button("Run tool").disabled).toBe(false));
  });
});

describe("organize", () => {
  const previews = (pages: number[], withImage: number[]): PagePreview[] =>
    pages.map((page) => ({ page, width: 10, height: 14, imageDataUrl: withImage.includes(page) ? PNG(`p${page}`) : null }));

  async function organizeShell(extra: Handlers = {}) {
    const shell = await start({
      pdf_page_count: () => 3,
      pdf_page_previews: () => previews([1, 2, 3], [1, 3]),
      organize_pdf: () => "/out/a-organized.pdf",
      number_pdf_pages: () => "/out/a-numbered.pdf",
      watermark_pdf: () => "/out/a-watermarked.pdf",
      ...extra,
    });
    await queueFiles(shell, ["/in/a.pdf"]);
    show("organize");
    await waitFor(() => expect(chips()).toHaveLength(3));
    return shell;
  }

  it("shows the pages with their previews and sends order and rotations by page number", async () => {
    const shell = await organizeShell();
    expect(shell.callsOf("pdf_page_previews")).toEqual([{ path: "/in/a.pdf", password: null, limit: 80 }]);
    const image = chips()[0].querySelector("img")!;
    expect(image.getAttribute("src")).toBe(PNG("p1"));
    expect(image.getAttribute("alt")).toBe("Page 1 preview");
    expect(chips()[1].querySelector("img")).toBeNull();
    expect(chips()[1].querySelector(".page-number")!.textContent).toBe("2");
    expect(screen.getByText("3/3 pages kept")).toBeTruthy();
    expect(button("Undo").disabled).toBe(true);
    expect(chipButton(1, "←").disabled).toBe(true);
    expect(chipButton(3, "→").disabled).toBe(true);

    fireEvent.click(chipButton(3, "↻"));
    fireEvent.click(chipButton(3, "↻"));
    expect(chips()[2].querySelector(".page-label")!.textContent).toBe("Page 3 · 180°");
    expect(chips()[2].querySelector("img")!.style.transform).toBe("rotate(180deg)");
    fireEvent.click(chipButton(1, "×"));
    fireEvent.click(chipButton(3, "←"));
    expect(chipPages()).toEqual([3, 2]);
    expect(screen.getByText("2/3 pages kept")).toBeTruthy();
    fireEvent.click(button("Run tool"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("/out/a-organized.pdf"));
    expect(JSON.stringify(shell.callsOf("organize_pdf"))).toBe(
      JSON.stringify([{ path: "/in/a.pdf", outputDir: "/out", pages: [3, 2], rotations: { 3: 180 }, password: null }]),
    );

    fireEvent.click(button("Undo"));
    expect(chipPages()).toEqual([2, 3]);
    fireEvent.click(button("Reset order"));
    expect(chipPages()).toEqual([1, 2, 3]);
    fireEvent.click(button("Undo"));
    expect(chipPages()).toEqual([2, 3]);
    expect(chips()[1].querySelector(".page-label")!.textContent).toBe("Page 3 · 0°");
  });

  it("keeps the last page", async () => {
    await organizeShell();
    fireEvent.click(chipButton(1, "×"));
    fireEvent.click(chipButton(2, "×"));
    expect(chipPages()).toEqual([3]);
    expect(chipButton(3, "×").disabled).toBe(true);
  });

  it("numbers pages and stamps the watermark as typed", async () => {
    const shell = await organizeShell();
    fireEvent.click(button("Add page numbers"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("/out/a-numbered.pdf"));
    expect(shell.callsOf("number_pdf_pages")).toEqual([{ path: "/in/a.pdf", outputDir: "/out", password: null }]);
    const field = screen.getByPlaceholderText("Watermark text") as HTMLInputElement;
    expect(field.value).toBe("CONFIDENTIAL");
    expect(field.maxLength).toBe(120);
    type(field, "   ");
    expect(button("Add watermark").disabled).toBe(true);
    type(field, "  DRAFT ");
    fireEvent.click(button("Add watermark"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("/out/a-watermarked.pdf"));
    expect(shell.callsOf("watermark_pdf")).toEqual([{ path: "/in/a.pdf", outputDir: "/out", text: "  DRAFT ", password: null }]);
  });

  it("hides the organizer when the page count fails", async () => {
    const shell = await start({
      pdf_page_count: () => {
        throw "invalid_pdf|Input is not a PDF file";
      },
      pdf_page_previews: () => [],
    });
    await queueFiles(shell, ["/in/a.pdf"]);
    show("organize");
    await settle();
    expect(chips()).toHaveLength(0);
    expect(screen.queryByText("Add page numbers")).toBeNull();
    expect(screen.queryByPlaceholderText("Watermark text")).toBeNull();
    expect(resultArea()).toBeNull();
  });

  it("sends every page in order when the organizer has no pages yet", async () => {
    const count = deferred<number>();
    let calls = 0;
    const shell = await start({
      pdf_page_count: () => (++calls === 1 ? count.promise : 4),
      pdf_page_previews: () => [],
      organize_pdf: () => "/out/a-organized.pdf",
    });
    await queueFiles(shell, ["/in/a.pdf"]);
    show("organize");
    fireEvent.click(button("Run tool"));
    await waitFor(() => expect(shell.callsOf("organize_pdf")).toHaveLength(1));
    expect(shell.callsOf("organize_pdf")[0]).toMatchObject({ pages: [1, 2, 3, 4], rotations: {} });
  });

  it("counts again with the global password, and starts over when a password changes", async () => {
    const shell = await organizeShell();
    fireEvent.click(chipButton(2, "×"));
    fireEvent.click(chipButton(3, "↻"));
    await setGlobalPassword("global");
    show("organize");
    await waitFor(() => expect(shell.callsOf("pdf_page_count").at(-1)).toEqual({ path: "/in/a.pdf", password: "global" }));
    await waitFor(() => expect(chipPages()).toEqual([1, 2, 3]));
    expect(shell.callsOf("pdf_page_previews").at(-1)).toEqual({ path: "/in/a.pdf", password: "global", limit: 80 });
    expect(chips()[2].querySelector(".page-label")!.textContent).toBe("Page 3 · 0°");
    expect(button("Undo").disabled).toBe(true);
  });

  it("applies only the replies to the latest request", async () => {
    const counts = [deferred<number>(), deferred<number>()];
    const shots = [deferred<PagePreview[]>(), deferred<PagePreview[]>()];
    const shell = await start({
      pdf_page_count: () => counts.shift()!.promise,
      pdf_page_previews: () => shots.shift()!.promise,
    });
    await queueFiles(shell, ["/in/a.pdf"]);
    const [firstCount, secondCount] = counts;
    const [firstShots, secondShots] = shots;
    show("organize");
    type(passwordField("/in/a.pdf"), "right");
    secondCount.resolve(2);
    secondShots.resolve(previews([1, 2], [2]));
    await waitFor(() => expect(chipPages()).toEqual([1, 2]));
    firstCount.resolve(5);
    firstShots.resolve(previews([1, 2, 3, 4, 5], [1, 2, 3, 4, 5]));
    await settle();
    expect(chipPages()).toEqual([1, 2]);
    expect(chips()[0].querySelector("img")).toBeNull();
    expect(chips()[1].querySelector("img")!.getAttribute("src")).toBe(PNG("p2"));
  });

  it("empties the organizer when the view is left", async () => {
    const late = deferred<number>();
    let calls = 0;
    const shell = await start({ pdf_page_count: () => (++calls === 1 ? late.promise : 3), pdf_page_previews: () => [] });
    await queueFiles(shell, ["/in/a.pdf"]);
    show("organize");
    show("merge");
    late.resolve(7);
    await settle();
    show("organize");
    await waitFor(() => expect(chips()).toHaveLength(3));
  });
});

describe("convert", () => {
  it("chooses images through the dialog and converts them into images.pdf", async () => {
    const shell = await start({ convert_images_to_pdf: () => "/out/images.pdf" });
    show("convert");
    expect(cardButton("Images to PDF").disabled).toBe(true);
    expect(button("Export scanned pages").disabled).toBe(true);
    shell.dialogAnswers.push(["/img/b.png", "C:\\img\\a.JPG"]);
    fireEvent.click(button("Choose images"));
    await waitFor(() => expect([...document.querySelectorAll(".image-list li")].map((li) => li.textContent)).toEqual(["1. b.png", "2. a.JPG"]));
    expect(shell.dialogs.at(-1)).toEqual({ multiple: true, filters: [{ name: "Images", extensions: ["jpg", "jpeg", "png"] }] });
    // A cancelled dialog keeps the choice.
    fireEvent.click(button("Choose images"));
    await settle();
    expect(document.querySelectorAll(".image-list li")).toHaveLength(2);
    fireEvent.click(cardButton("Images to PDF"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("/out/images.pdf"));
    expect(shell.callsOf("convert_images_to_pdf")).toEqual([{ paths: ["/img/b.png", "C:\\img\\a.JPG"], outputDir: "/out", filename: "images.pdf" }]);
  });

  it("exports scanned pages of the first file and shows a failure after its code, marker included", async () => {
    const replies: (() => string[])[] = [
      () => {
        throw "image_error|No directly extractable scanned page images were found";
      },
      () => ["/out/a-page-1.png", "/out/a-page-2.png"],
      () => [],
    ];
    const shell = await start({ export_scanned_pdf_pages: () => replies.shift()!() });
    show("convert");
    shell.dialogAnswers.push("/in/a.pdf");
    fireEvent.click(button("Choose scanned PDF"));
    await waitFor(() => expect(button("Export scanned pages").disabled).toBe(false));
    fireEvent.click(button("Export scanned pages"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("ERROR: No directly extractable scanned page images were found"));
    expect(shell.callsOf("export_scanned_pdf_pages")).toEqual([{ path: "/in/a.pdf", outputDir: "/out", password: null }]);
    fireEvent.click(button("Export scanned pages"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("/out/a-page-1.png"));
    fireEvent.click(button("Export scanned pages"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("/out"));
  });
});

describe("privacy", () => {
  const analysis = (extra: Partial<AnalysisResult> = {}): AnalysisResult => ({
    pages: 3,
    bytes: 1000,
    encrypted: false,
    images: 2,
    annotations: 0,
    attachments: 1,
    hasJavascript: true,
    metadataFields: 4,
    ...extra,
  });

  it("inspects the first file into chips and keeps them after a failed inspection", async () => {
    const replies: (() => AnalysisResult)[] = [
      () => analysis(),
      () => {
        throw "wrong_password|Incorrect PDF password";
      },
    ];
    const shell = await start({ analyze_pdf: () => replies.shift()!() }, { outputDir: "" });
    show("privacy");
    expect(button("Inspect").disabled).toBe(true);
    await queueFiles(shell, ["/in/a.pdf", "/in/b.pdf"]);
    fireEvent.click(button("Inspect"));
    await waitFor(() => expect(document.querySelector(".analysis-chips")).not.toBeNull());
    expect([...document.querySelectorAll(".analysis-chip")].map((chip) => chip.textContent)).toEqual([
      "3 pages",
      "2 images",
      "4 metadata fields",
      "1 attachments",
      "JavaScript found",
    ]);
    expect(resultArea()).toBeNull();
    expect(shell.callsOf("analyze_pdf")).toEqual([{ path: "/in/a.pdf", password: null }]);
    fireEvent.click(button("Inspect"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("ERROR: wrong_password|Incorrect PDF password"));
    expect(document.querySelectorAll(".analysis-chip")).toHaveLength(5);
  });

  it("writes a private copy with the file's password", async () => {
    const shell = await start({ sanitize_pdf: () => "/out/a-private.pdf", analyze_pdf: () => analysis({ hasJavascript: false }) });
    await queueFiles(shell, ["/in/a.pdf"]);
    show("merge");
    type(passwordField("/in/a.pdf"), "own");
    show("privacy");
    fireEvent.click(button("Create private copy"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("/out/a-private.pdf"));
    expect(shell.callsOf("sanitize_pdf")).toEqual([{ path: "/in/a.pdf", outputDir: "/out", password: "own" }]);
    fireEvent.click(button("Inspect"));
    await waitFor(() => expect(screen.getByText("No JavaScript")).toBeTruthy());
  });

  it("needs an output folder for the private copy only", async () => {
    const shell = await start({}, { outputDir: "" });
    await queueFiles(shell, ["/in/a.pdf"]);
    show("privacy");
    expect(button("Inspect").disabled).toBe(false);
    expect(button("Create private copy").disabled).toBe(true);
  });

  it("reads its texts in Chinese, and the tool panel's failure with the full-width colon", async () => {
    const shell = await start(
      {
        analyze_pdf: () => analysis(),
        merge_pdfs: () => {
          throw "Select at least two PDFs";
        },
      },
      { language: "zh-CN" },
    );
    await queueFiles(shell, ["/in/a.pdf", "/in/b.pdf"]);
    show("privacy");
    fireEvent.click(button("检查"));
    await waitFor(() => expect(document.querySelector(".analysis-chips")).not.toBeNull());
    expect([...document.querySelectorAll(".analysis-chip")].map((chip) => chip.textContent)).toEqual([
      "3 页",
      "2 张图片",
      "4 项元数据",
      "1 个附件入口",
      "包含脚本",
    ]);
    show("merge");
    fireEvent.click(button("开始处理"));
    await waitFor(() => expect(resultArea()?.textContent).toBe("处理失败： Select at least two PDFs"));
  });
});

describe("comparison", () => {
  async function doneRows(shell: FakeShell, paths: string[]) {
    await queueFiles(shell, paths);
    for (const [index, path] of paths.entries())
      await shell.emit("compression-progress", {
        index,
        total: paths.length,
        inputPath: path,
        result: fileResult({ inputPath: path, outputPath: path.replace("/in/", "/out/") }),
      });
  }
  const compareButtons = () => screen.getAllByRole<HTMLButtonElement>("button", { name: "Compare before and after" });
  const dialog = () => document.querySelector<HTMLElement>(".comparison-dialog");

  it("shows both sides page by page with the row's password on the input", async () => {
    const shell = await start({
      pdf_page_previews: ({ path }) =>
        path.startsWith("/in/")
          ? [
              { page: 1, width: 1, height: 1, imageDataUrl: PNG("in1") },
              { page: 2, width: 1, height: 1, imageDataUrl: PNG("in2") },
            ]
          : [{ page: 1, width: 1, height: 1, imageDataUrl: null }],
    });
    await doneRows(shell, ["/in/a.pdf"]);
    show("merge");
    type(passwordField("/in/a.pdf"), "own");
    show("compress");
    fireEvent.click(compareButtons()[0]);
    expect(screen.getByText("Generating local comparison…")).toBeTruthy();
    await waitFor(() => expect(dialog()).not.toBeNull());
    expect(screen.queryByText("Generating local comparison…")).toBeNull();
    expect(shell.callsOf("pdf_page_previews")).toEqual([
      { path: "/in/a.pdf", password: "own", limit: 8 },
      { path: "/out/a.pdf", password: "own", limit: 8 },
    ]);
    expect(screen.getByText("Before / after comparison")).toBeTruthy();
    expect(dialog()!.querySelector(".comparison-name")!.textContent).toBe("a.pdf");
    expect([...dialog()!.querySelectorAll(".comparison-columns span")].map((s) => s.textContent)).toEqual(["Original", "Compressed"]);
    const rows = [...dialog()!.querySelectorAll(".comparison-row")];
    expect(rows.map((row) => row.querySelector(".comparison-page")!.textContent)).toEqual(["Page 1", "Page 2"]);
    expect(rows.map((row) => [...row.querySelectorAll(".comparison-cell")].map((cell) => cell.querySelector("img")?.getAttribute("src") ?? cell.textContent))).toEqual([
      [PNG("in1"), "Preview unavailable"],
      [PNG("in2"), "Preview unavailable"],
    ]);
  });

  it("stands before the open and show buttons of a done row, with a grid icon", async () => {
    const shell = await start();
    await doneRows(shell, ["/in/a.pdf"]);
    const actions = [...document.querySelectorAll<HTMLButtonElement>(".queue-row .row-actions button")];
    expect(actions.map((b) => b.getAttribute("aria-label"))).toEqual(["Compare before and after", "Open file", "Show in folder"]);
    expect(actions[0].querySelector("svg")!.getAttribute("class")).toContain("lucide-layout-grid");
  });

  it("closes with its button, the backdrop and Escape, not with a click inside, and keeps focus inside", async () => {
    const shell = await start({ pdf_page_previews: () => [{ page: 1, width: 1, height: 1, imageDataUrl: PNG("x") }] });
    await doneRows(shell, ["/in/a.pdf"]);
    const open = async () => {
      compareButtons()[0].focus();
      fireEvent.click(compareButtons()[0]);
      await waitFor(() => expect(dialog()).not.toBeNull());
    };
    await open();
    const close = button("Close");
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(document.activeElement).toBe(close);
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(close);
    fireEvent.click(dialog()!);
    fireEvent.click(dialog()!.querySelector("img")!);
    expect(dialog()).not.toBeNull();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(dialog()).toBeNull();
    expect(document.activeElement).toBe(compareButtons()[0]);

    await open();
    fireEvent.click(document.querySelector(".comparison-backdrop")!);
    expect(dialog()).toBeNull();
    await open();
    fireEvent.click(button("Close"));
    expect(dialog()).toBeNull();
  });

  it("opens nothing and shows the whole error text when a side fails", async () => {
    const shell = await start({
      pdf_page_previews: ({ path }) => {
        if (path.startsWith("/out/")) throw "wrong_password|Incorrect PDF password";
        return [];
      },
    });
    await doneRows(shell, ["/in/a.pdf"]);
    show("compress");
    fireEvent.click(button("Advanced"));
    fireEvent.click(screen.getByRole("switch", { name: "Keep output encrypted" }));
    type(screen.getByPlaceholderText("Only needed for encrypted files"), "global");
    fireEvent.click(compareButtons()[0]);
    await waitFor(() => expect(screen.getByText("wrong_password|Incorrect PDF password")).toBeTruthy());
    expect(dialog()).toBeNull();
    expect(shell.callsOf("pdf_page_previews")).toEqual([
      { path: "/in/a.pdf", password: "global", limit: 8 },
      { path: "/out/a.pdf", password: null, limit: 8 },
    ]);
  });

  it("opens the latest request only", async () => {
    const replies = new Map([
      ["/in/a.pdf", deferred<PagePreview[]>()],
      ["/in/b.pdf", deferred<PagePreview[]>()],
    ]);
    const shell = await start({ pdf_page_previews: ({ path }) => replies.get(path)?.promise ?? [] });
    await doneRows(shell, ["/in/a.pdf", "/in/b.pdf"]);
    fireEvent.click(compareButtons()[0]);
    fireEvent.click(compareButtons()[1]);
    replies.get("/in/b.pdf")!.resolve([]);
    await waitFor(() => expect(dialog()?.querySelector(".comparison-name")?.textContent).toBe("b.pdf"));
    replies.get("/in/a.pdf")!.resolve([]);
    await settle();
    expect(dialog()?.querySelector(".comparison-name")?.textContent).toBe("b.pdf");
    // Nor does a late failure of an earlier request reach the notice.
    fireEvent.click(button("Close"));
    const late = deferred<PagePreview[]>();
    replies.set("/in/a.pdf", late);
    replies.set("/in/b.pdf", deferred<PagePreview[]>());
    fireEvent.click(compareButtons()[0]);
    fireEvent.click(compareButtons()[1]);
    replies.get("/in/b.pdf")!.resolve([]);
    await waitFor(() => expect(dialog()).not.toBeNull());
    late.reject("invalid_pdf|Input is not a PDF file");
    await settle();
    expect(screen.queryByText("invalid_pdf|Input is not a PDF file")).toBeNull();
  });
});

describe("target size", () => {
  const targetField = () => screen.getByPlaceholderText("e.g. 10") as HTMLInputElement;

  it("needs a file, a folder and a number other than 0", async () => {
    const shell = await start({}, { outputDir: "" });
    fireEvent.click(button("Advanced"));
    expect(screen.getByText("Target size (MB)")).toBeTruthy();
    // In the panel's order (and so its Tab order): right after the password field, before the encryption switch.
    const controls = [...document.querySelectorAll<HTMLInputElement>(".advanced-panel input")];
    const at = (input: HTMLInputElement) => controls.indexOf(input);
    const password = screen.getByPlaceholderText("Only needed for encrypted files") as HTMLInputElement;
    const encrypted = screen.getByRole("switch", { name: "Keep output encrypted" }) as HTMLInputElement;
    expect(at(targetField())).toBe(at(password) + 1);
    expect(at(encrypted)).toBeGreaterThan(at(targetField()));
    type(targetField(), "5");
    expect(button("Compress to target").disabled).toBe(true);
    await queueFiles(shell, ["/in/a.pdf"]);
    expect(button("Compress to target").disabled).toBe(true);
    shell.dialogAnswers.push("/out");
    fireEvent.click(button(/Choose output folder/));
    await waitFor(() => expect(button("Compress to target").disabled).toBe(false));
    for (const text of ["", "0", "abc", "1e999"]) {
      type(targetField(), text);
      expect(button("Compress to target").disabled).toBe(true);
    }
    fireEvent.click(button("Compress to target"));
    await settle();
    expect(shell.callsOf("compress_pdf_to_target")).toEqual([]);
  });

  it("compresses the first file in the running state, then reveals the output", async () => {
    const reply = deferred<string>();
    const shell = await start({ compress_pdf_to_target: () => reply.promise });
    await queueFiles(shell, ["/in/a.pdf", "/in/b.pdf"]);
    fireEvent.click(button("Advanced"));
    type(screen.getByPlaceholderText("Only needed for encrypted files"), "global");
    type(targetField(), "2.5");
    fireEvent.click(button("Compress to target"));
    await waitFor(() => expect(button("Cancel processing")).toBeTruthy());
    expect(button("Compress to target").disabled).toBe(true);
    expect(shell.callsOf("compress_pdf_to_target")).toEqual([
      { path: "/in/a.pdf", outputDir: "/out", targetMb: 2.5, password: "global", preserveEncryption: true },
    ]);
    reply.resolve("/out/a-target.pdf");
    await waitFor(() => expect(shell.callsOf("open_result")).toEqual([{ path: "/out/a-target.pdf", reveal: true }]));
    await waitFor(() => expect(button("Compress 2 files")).toBeTruthy());
    show("privacy");
    expect(resultArea()?.textContent).toBe("/out/a-target.pdf");
  });

  it("shows the text after the code when the back-end refuses the target", async () => {
    const shell = await start({
      compress_pdf_to_target: () => {
        throw "invalid_target|Target size must be between 0.1 MB and 10 GB";
      },
    });
    await queueFiles(shell, ["/in/a.pdf"]);
    fireEvent.click(button("Advanced"));
    type(targetField(), "0.05");
    fireEvent.click(button("Compress to target"));
    await waitFor(() => expect(screen.getByText("Target size must be between 0.1 MB and 10 GB")).toBeTruthy());
    expect(shell.callsOf("open_result")).toEqual([]);
  });
});
