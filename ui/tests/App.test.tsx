// @vitest-environment happy-dom
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MESSAGES } from "../src/lib/messages";
import { memoryStore } from "../src/lib/settings";
import type { FileResult } from "../src/lib/types";
import { deferred, FakeShell } from "./fakeShell";
import { button, fileResult, queueFiles, startApp } from "./support";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const rows = () => [...document.querySelectorAll<HTMLElement>(".queue-row")];
const rowPaths = () => rows().map((row) => row.dataset.path);

function result(path: string, overrides: Partial<FileResult> = {}): FileResult {
  return fileResult({ inputPath: path, outputPath: path.replace(".pdf", "-compressed.pdf"), ...overrides });
}

const failure = (path: string, errorCode: string, error: string) =>
  result(path, { success: false, outputPath: null, outputBytes: null, savedPercent: null, error, errorCode, imagesProcessed: 0 });

describe("queueing", () => {
  it("queues start-up files with their sizes", async () => {
    const shell = new FakeShell({ startup_files: () => ["/in/a.pdf", "/in/b.PDF"] });
    shell.sizes = { "/in/a.pdf": 2048, "/in/b.PDF": 1_048_576 };
    await startApp({ shell });
    expect(rowPaths()).toEqual(["/in/a.pdf", "/in/b.PDF"]);
    expect(rows()[1].querySelector(".row-detail")!.textContent).toBe("1.0 MB");
    expect(screen.getByText("2 files · 1.0 MB")).toBeTruthy();
  });

  it("keeps PDFs only, skips queued paths in any letter case, keeps duplicates of one drop", async () => {
    const { shell } = await startApp();
    await shell.drag({ type: "drop", paths: ["/in/notes.txt", "/in/folder"] });
    expect(shell.callsOf("inspect_files")).toEqual([]);
    await shell.drag({ type: "drop", paths: ["/in/a.pdf", "/in/x.txt", "/in/a.pdf"] });
    await waitFor(() => expect(rowPaths()).toEqual(["/in/a.pdf", "/in/a.pdf"]));
    expect(shell.callsOf("inspect_files")).toEqual([{ paths: ["/in/a.pdf", "/in/a.pdf"] }]);
    await shell.drag({ type: "drop", paths: ["/in/A.PDF", "/in/b.pdf"] });
    await waitFor(() => expect(rowPaths()).toEqual(["/in/a.pdf", "/in/a.pdf", "/in/b.pdf"]));
  });

  it("applies two replies in flight against the queue as each arrives", async () => {
    const first = deferred<Record<string, number>>();
    const second = deferred<Record<string, number>>();
    const replies = [first, second];
    const { shell } = await startApp({ shell: new FakeShell({ inspect_files: () => replies.shift()!.promise }) });
    await shell.drag({ type: "drop", paths: ["/in/a.pdf"] });
    await shell.drag({ type: "drop", paths: ["/in/A.pdf", "/in/c.pdf"] });
    second.resolve({ "/in/A.pdf": 1, "/in/c.pdf": 2 });
    await waitFor(() => expect(rowPaths()).toEqual(["/in/A.pdf", "/in/c.pdf"]));
    first.resolve({ "/in/a.pdf": 3 });
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(rowPaths()).toEqual(["/in/A.pdf", "/in/c.pdf"]);
  });

  it("adds a scanned folder's PDFs and sends the folder as the input root", async () => {
    const shell = new FakeShell({
      scan_pdf_folder: ({ path }) => [
        { path: `${path}/a.pdf`, relativePath: "a.pdf", size: 1 },
        { path: `${path}/sub/b.pdf`, relativePath: "sub/b.pdf", size: 2 },
      ],
    });
    await startApp({ shell });
    await queueFiles(shell, ["/other/x.pdf"]);
    shell.dialogAnswers.push("/in");
    fireEvent.click(button("Add folder"));
    await waitFor(() => expect(rowPaths()).toEqual(["/other/x.pdf", "/in/a.pdf", "/in/sub/b.pdf"]));
    expect(shell.dialogs.at(-1)).toEqual({ directory: true });
    expect(shell.callsOf("scan_pdf_folder")).toEqual([{ path: "/in", recursive: true }]);

    fireEvent.click(button("Advanced"));
    expect(screen.getByRole("switch", { name: "Preserve folder structure" })).toBeTruthy();
    fireEvent.click(button("Compress 3 files"));
    await waitFor(() => expect(shell.callsOf("compress_pdfs")).toHaveLength(1));
    expect(shell.callsOf("compress_pdfs")[0]).toMatchObject({ inputRoot: "/in", preserveStructure: true });
  });

  it("picks PDFs through the dialog with its filter", async () => {
    const { shell } = await startApp();
    shell.dialogAnswers.push(["/in/a.pdf", "/in/b.pdf"]);
    fireEvent.click(button(/Choose PDFs/));
    await waitFor(() => expect(rowPaths()).toEqual(["/in/a.pdf", "/in/b.pdf"]));
    expect(shell.dialogs[0]).toEqual({ multiple: true, filters: [{ name: "PDF documents", extensions: ["pdf"] }] });
  });
});

describe("a batch", () => {
  it("sends the profile settings, then the advanced settings and password", async () => {
    const { shell } = await startApp();
    await queueFiles(shell, ["/in/a.pdf", "/in/b.pdf"]);
    fireEvent.click(button("Smallest"));
    fireEvent.click(button("Compress 2 files"));
    await waitFor(() => expect(shell.callsOf("compress_pdfs")).toHaveLength(1));
    expect(JSON.stringify(shell.callsOf("compress_pdfs")[0])).toBe(
      JSON.stringify({
        paths: ["/in/a.pdf", "/in/b.pdf"],
        outputDir: "/out",
        quality: "smallest",
        advancedSettings: null,
        password: null,
        filePasswords: {},
        preserveEncryption: true,
        inputRoot: null,
        preserveStructure: true,
      }),
    );
    await waitFor(() => expect((button("Compress 2 files") as HTMLButtonElement).disabled).toBe(false));

    fireEvent.click(button("Advanced"));
    fireEvent.input(screen.getByLabelText(/Target resolution/), { target: { value: "200" } });
    fireEvent.input(screen.getByLabelText(/JPEG quality/), { target: { value: "50" } });
    fireEvent.click(screen.getByRole("switch", { name: "Auto grayscale" }));
    fireEvent.click(screen.getByRole("switch", { name: "Keep output encrypted" }));
    fireEvent.input(screen.getByPlaceholderText("Only needed for encrypted files"), { target: { value: "secret" } });
    fireEvent.click(button("Compress 2 files"));
    await waitFor(() => expect(shell.callsOf("compress_pdfs")).toHaveLength(2));
    expect(shell.callsOf("compress_pdfs")[1]).toEqual({
      paths: ["/in/a.pdf", "/in/b.pdf"],
      outputDir: "/out",
      quality: "smallest",
      advancedSettings: { targetDpi: 200, jpegQuality: 50, autoGrayscale: false, autoBlackWhite: true },
      password: "secret",
      filePasswords: {},
      preserveEncryption: false,
      inputRoot: null,
      preserveStructure: true,
    });
  });

  it("sends a stored settings object with its extra keys unchanged", async () => {
    const store = memoryStore({
      "quorvel.outputDir": "/out",
      "quorvel.advancedEnabled": "true",
      "quorvel.advanced": '{"targetDpi":"wide","autoGrayscale":"yes","extra":{"a":1}}',
      "quorvel.history": "{}",
    });
    const { shell } = await startApp({ store });
    expect(screen.getByText("wide DPI")).toBeTruthy();
    await queueFiles(shell, ["/in/a.pdf"]);
    fireEvent.click(button("Compress 1 file"));
    await waitFor(() => expect(shell.callsOf("compress_pdfs")).toHaveLength(1));
    expect(shell.callsOf("compress_pdfs")[0].advancedSettings).toEqual({
      targetDpi: "wide",
      jpegQuality: 76,
      autoGrayscale: "yes",
      autoBlackWhite: true,
      extra: { a: 1 },
    });
  });

  it("applies a preset to the whole settings object", async () => {
    const { shell } = await startApp();
    await queueFiles(shell, ["/in/a.pdf"]);
    fireEvent.click(button("Advanced"));
    fireEvent.change(screen.getByLabelText("Preset"), { target: { value: "archive" } });
    expect(screen.getByText("220 DPI")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Preset"), { target: { value: "email" } });
    fireEvent.change(screen.getByLabelText("Preset"), { target: { value: "custom" } });
    fireEvent.click(button("Compress 1 file"));
    await waitFor(() => expect(shell.callsOf("compress_pdfs")).toHaveLength(1));
    expect(shell.callsOf("compress_pdfs")[0].advancedSettings).toEqual({
      targetDpi: 120,
      jpegQuality: 62,
      autoGrayscale: true,
      autoBlackWhite: true,
    });
  });

  it("needs files and an output folder", async () => {
    const { shell } = await startApp({ store: memoryStore() });
    expect((button("Start compressing") as HTMLButtonElement).disabled).toBe(true);
    await queueFiles(shell, ["/in/a.pdf"]);
    expect((button("Compress 1 file") as HTMLButtonElement).disabled).toBe(true);
    shell.dialogAnswers.push("/chosen");
    fireEvent.click(button(/Choose output folder/));
    await waitFor(() => expect((button("Compress 1 file") as HTMLButtonElement).disabled).toBe(false));
    expect(shell.dialogs.at(-1)).toEqual({ directory: true, title: "Choose output folder" });
    expect(screen.getByText("/chosen")).toBeTruthy();
  });

  it("follows the progress events, then shows the result bar and records the batch", async () => {
    const reply = deferred<FileResult[]>();
    const { shell, store } = await startApp({ shell: new FakeShell({ compress_pdfs: () => reply.promise }) });
    await queueFiles(shell, ["/in/a.pdf", "/in/b.pdf", "/in/c.pdf"]);
    fireEvent.click(button("Compress 3 files"));
    await waitFor(() => expect(screen.getByText("Processed 0/3 · 0s")).toBeTruthy());
    expect(screen.queryAllByRole("button", { name: "Remove file" })).toHaveLength(0);
    expect((button("Add more") as HTMLButtonElement).disabled).toBe(true);

    await shell.emit("compression-progress", { index: 0, total: 3, inputPath: "/in/a.pdf", result: null });
    expect(within(rows()[0]).getByText("Processing")).toBeTruthy();
    const untouched = rows()[1];
    await shell.emit("compression-progress", {
      index: 0,
      total: 3,
      inputPath: "/in/a.pdf",
      result: result("/in/a.pdf", { outputBytes: 1000, usedOriginal: true, imagesProcessed: 0, strategy: "already-optimized" }),
    });
    await shell.emit("compression-progress", {
      index: 1,
      total: 3,
      inputPath: "/in/b.pdf",
      result: result("/in/b.pdf", { outputBytes: 250, imagesProcessed: 3, targetDpi: 110, strategy: "black-white" }),
    });
    await shell.emit("compression-progress", { index: 2, total: 3, inputPath: "/in/other.pdf", result: null });
    expect(rows()[0].querySelector(".saving-badge")!.textContent).toBe("−0%");
    expect(rows()[0].querySelector(".row-detail")!.textContent).toBe("1000 B · Already optimized; original quality kept");
    expect(rows()[1]).toBe(untouched);
    expect(rows()[1].querySelector(".saving-badge")!.textContent).toBe("−75%");
    expect(rows()[1].querySelector(".row-detail")!.textContent).toBe("1000 B · 3 images · 110 DPI · B&W enhanced");
    expect(screen.getByText("Processed 2/3 · 0s")).toBeTruthy();
    expect((document.querySelector(".progress-bar") as HTMLElement).style.width).toMatch(/^66\.66/);

    reply.resolve([result("/in/a.pdf", { outputBytes: 1000 }), result("/in/b.pdf", { outputBytes: 250 })]);
    await waitFor(() => expect(screen.getByText("2 files completed")).toBeTruthy());
    expect(screen.getByText("25% saved")).toBeTruthy();
    expect(document.querySelector(".result-text span")!.textContent).toMatch(/^3 KB → 2 KB · 750 B saved · \d+\.\ds$/);
    const history = JSON.parse(store.getItem("quorvel.history")!);
    expect(history).toHaveLength(1);
    expect(Object.keys(history[0])).toEqual(["id", "at", "files", "succeeded", "inputBytes", "outputBytes", "mode"]);
    expect(history[0]).toMatchObject({ files: 2, succeeded: 2, inputBytes: 2000, outputBytes: 1250, mode: "balanced" });

    // The open buttons of a done row and of the result bar.
    fireEvent.click(within(rows()[1]).getByRole("button", { name: "Show in folder" }));
    fireEvent.click(within(rows()[1]).getByRole("button", { name: "Open file" }));
    fireEvent.click(button("Open output"));
    expect(shell.callsOf("open_result")).toEqual([
      { path: "/in/b-compressed.pdf", reveal: true },
      { path: "/in/b-compressed.pdf", reveal: false },
      { path: "/out", reveal: true },
    ]);
  });

  it("shows the page's texts for known error codes and the back-end's otherwise", async () => {
    const { shell } = await startApp();
    await queueFiles(shell, ["/in/a.pdf", "/in/b.pdf"]);
    await shell.emit("compression-progress", {
      index: 0,
      total: 2,
      inputPath: "/in/a.pdf",
      result: failure("/in/a.pdf", "wrong_password", "Incorrect PDF password"),
    });
    await shell.emit("compression-progress", {
      index: 1,
      total: 2,
      inputPath: "/in/b.pdf",
      result: failure("/in/b.pdf", "cancelled", "Compression cancelled"),
    });
    expect(rows().map((row) => row.querySelector(".row-detail")!.textContent)).toEqual([
      "1000 B · The PDF password is incorrect.",
      "1000 B · Compression cancelled",
    ]);
    expect(document.querySelector(".notice")).toBeNull();
  });

  it("retries only the failed rows", async () => {
    const reply = deferred<FileResult[]>();
    const shell = new FakeShell({ compress_pdfs: () => reply.promise });
    await startApp({ shell });
    const paths = ["/in/1.pdf", "/in/2.pdf", "/in/3.pdf", "/in/4.pdf", "/in/5.pdf"];
    await queueFiles(shell, paths);
    for (const [index, path] of paths.entries()) {
      const outcome = index === 1 || index === 3 ? failure(path, "invalid_pdf", "Input is not a PDF file") : result(path);
      await shell.emit("compression-progress", { index, total: 5, inputPath: path, result: outcome });
    }
    fireEvent.click(button("Retry failed"));
    await waitFor(() => expect(screen.getByText("Processed 3/5 · 0s")).toBeTruthy());
    expect(shell.callsOf("compress_pdfs")[0].paths).toEqual(["/in/2.pdf", "/in/4.pdf"]);
    expect(rows().map((row) => row.className)).toEqual([
      "queue-row status-done",
      "queue-row status-ready",
      "queue-row status-done",
      "queue-row status-ready",
      "queue-row status-done",
    ]);
    reply.resolve([]);
    await waitFor(() => expect(screen.getByText("3 files completed")).toBeTruthy());
  });

  it("starts the running line of a new batch at 0s, not at the last batch's seconds", async () => {
    const replies = [deferred<FileResult[]>(), deferred<FileResult[]>()];
    const pending = [...replies];
    const shell = new FakeShell({ compress_pdfs: () => pending.shift()!.promise });
    await startApp({ shell });
    await queueFiles(shell, ["/in/a.pdf"]);
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "performance"] });
    fireEvent.click(button("Compress 1 file"));
    await screen.findByText("Processed 0/1 · 0s");
    act(() => {
      vi.advanceTimersByTime(3000);
    });
    expect(screen.getByText("Processed 0/1 · 3s")).toBeTruthy();
    replies[0].resolve([]);
    await screen.findByRole("button", { name: "Compress 1 file" });

    const shown: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const record of records) if (record.oldValue) shown.push(record.oldValue);
      shown.push(document.querySelector(".run-line")?.textContent ?? "");
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true, characterDataOldValue: true });
    fireEvent.click(button("Compress 1 file"));
    await screen.findByText("Processed 0/1 · 0s");
    observer.disconnect();
    expect(shown.filter((text) => text.includes("3s"))).toEqual([]);
    replies[1].resolve([]);
  });

  it("shows a refused batch in the notice until it is clicked", async () => {
    const shell = new FakeShell({
      compress_pdfs: () => {
        throw "processing_error|A compression job is already running";
      },
    });
    const { store } = await startApp({ shell });
    await queueFiles(shell, ["/in/a.pdf"]);
    fireEvent.click(button("Compress 1 file"));
    const notice = await screen.findByText("A compression job is already running");
    expect(rows()[0].className).toBe("queue-row status-ready");
    expect(store.getItem("quorvel.history")).toBeNull();
    fireEvent.click(notice);
    expect(document.querySelector(".notice")).toBeNull();
  });

  it("goes through the cancel states", async () => {
    const batch = deferred<FileResult[]>();
    const cancels = [deferred<boolean>(), deferred<boolean>(), deferred<boolean>()];
    const replies = [...cancels];
    const shell = new FakeShell({ compress_pdfs: () => batch.promise, cancel_compression: () => replies.shift()!.promise });
    await startApp({ shell });
    await queueFiles(shell, ["/in/a.pdf"]);
    fireEvent.click(button("Compress 1 file"));

    // No batch found: the cancel button comes back.
    fireEvent.click(await screen.findByRole("button", { name: "Cancel processing" }));
    expect((button("Cancelling…") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText(/Waiting for current stage/)).toBeTruthy();
    cancels[0].resolve(false);
    await screen.findByRole("button", { name: "Cancel processing" });

    // A failed request: a notice, and the button comes back.
    fireEvent.click(button("Cancel processing"));
    cancels[1].reject("no");
    await screen.findByText("Could not cancel. Try again.");
    await screen.findByRole("button", { name: "Cancel processing" });

    // Accepted: cancelling stays until the batch ends.
    fireEvent.click(button("Cancel processing"));
    cancels[2].resolve(true);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(button("Cancelling…")).toBeTruthy();
    batch.resolve([]);
    await screen.findByRole("button", { name: "Compress 1 file" });
    expect(shell.callsOf("cancel_compression")).toHaveLength(3);
  });

  it("removes rows and clears the queue", async () => {
    const { shell } = await startApp();
    await queueFiles(shell, ["/in/a.pdf", "/in/b.pdf"]);
    fireEvent.click(within(rows()[0]).getByRole("button", { name: "Remove file" }));
    expect(rowPaths()).toEqual(["/in/b.pdf"]);
    fireEvent.click(button("Clear"));
    expect(screen.getByText("Drop your PDFs here")).toBeTruthy();
  });
});

describe("frame and settings", () => {
  it("writes the settings at the first start, but not the language", async () => {
    const { store, shell } = await startApp({ store: memoryStore() });
    expect(Object.fromEntries(store.items)).toEqual({
      "quorvel.outputDir": "",
      "quorvel.quality": "balanced",
      "quorvel.advancedEnabled": "false",
      "quorvel.advanced": '{"targetDpi":160,"jpegQuality":76,"autoGrayscale":true,"autoBlackWhite":true}',
    });
    expect(shell.titles).toEqual(["Quorvel"]);
  });

  it("starts in Chinese on a Chinese system", async () => {
    const { shell } = await startApp({ language: "zh-TW" });
    expect(shell.titles).toEqual(["夸沃"]);
    expect(screen.getAllByText("让 PDF 轻一点").length).toBeGreaterThan(0);
  });

  it("switches every text and the window title at once and keeps the queue", async () => {
    const { shell, store } = await startApp();
    await queueFiles(shell, ["/in/a.pdf"]);
    fireEvent.click(button("Advanced"));
    const englishOnly = Object.entries(MESSAGES.en)
      .filter(([key, text]) => typeof text === "string" && text !== MESSAGES["zh-CN"][key as keyof typeof MESSAGES.en])
      .map(([, text]) => text as string);
    fireEvent.change(screen.getByLabelText("Language"), { target: { value: "zh-CN" } });
    expect(shell.titles.at(-1)).toBe("夸沃");
    expect(store.getItem("quorvel.locale")).toBe("zh-CN");
    expect(rowPaths()).toEqual(["/in/a.pdf"]);
    const shown = [
      document.body.textContent!,
      ...[...document.querySelectorAll("[title],[aria-label],[placeholder]")].flatMap((element) =>
        ["title", "aria-label", "placeholder"].map((name) => element.getAttribute(name) ?? ""),
      ),
    ].join("\n");
    for (const text of [...englishOnly, "Images to PDF", "Privacy cleanup", "About & privacy", "Version"])
      expect(shown).not.toContain(text);
    expect(screen.getByLabelText("语言")).toBeTruthy();
    expect(screen.getByText("1 个文件 · 1000 B")).toBeTruthy();
    expect(screen.getByText("夸沃")).toBeTruthy();
  });

  it("keeps the settings over a restart", async () => {
    const store = memoryStore();
    const first = await startApp({ store });
    first.shell.dialogAnswers.push("/kept");
    fireEvent.click(button(/Choose output folder/));
    await screen.findByText("/kept");
    fireEvent.click(button("Crisp"));
    fireEvent.click(button("Advanced"));
    fireEvent.input(screen.getByLabelText(/JPEG quality/), { target: { value: "90" } });
    fireEvent.change(screen.getByLabelText("Language"), { target: { value: "zh-CN" } });
    first.view.unmount();

    await startApp({ store });
    expect(screen.getByText("/kept")).toBeTruthy();
    expect(button("清晰").getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("button", { name: /高级/ }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText("90")).toBeTruthy();
  });

  it("reaches every view from the rail and hides the compress controls outside it", async () => {
    const { shell } = await startApp();
    await queueFiles(shell, ["/in/a.pdf"]);
    const stage = document.querySelector(".stage")!;
    expect(stage.className).toBe("stage has-files");
    for (const view of ["merge", "split", "organize", "convert", "privacy", "about"]) {
      fireEvent.click(document.querySelector(`[data-view="${view}"]`)!);
      expect(stage.className).toBe("stage has-files tool-mode");
      expect(document.querySelector(`[data-view="${view}"]`)!.getAttribute("aria-current")).toBe("page");
      expect(document.querySelector(`[data-panel="${view}"]`)).not.toBeNull();
    }
    fireEvent.click(document.querySelector('[data-view="compress"]')!);
    expect(stage.className).toBe("stage has-files");
  });

  it("marks the drop target while files are dragged over the window", async () => {
    const { shell } = await startApp();
    await shell.drag({ type: "over" });
    expect(document.querySelector(".dropzone")!.classList.contains("drag-hover")).toBe(true);
    await shell.drag({ type: "leave" });
    expect(document.querySelector(".dropzone")!.classList.contains("drag-hover")).toBe(false);
  });
});
