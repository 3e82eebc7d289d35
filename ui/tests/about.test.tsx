// @vitest-environment happy-dom
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { APP_VERSION } from "../src/lib/appVersion";
import { memoryStore } from "../src/lib/settings";
import type { HistoryEntry, UpdateManifest } from "../src/lib/types";
import { deferred, FakeShell, type Handlers } from "./fakeShell";
import { button, startApp } from "./support";

// Only the page's own timers are faked: the silent check waits for them,
// while the library's waiting keeps its real interval.
beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function openAbout(options: Parameters<typeof startApp>[0] = {}) {
  const started = await startApp(options);
  fireEvent.click(document.querySelector('[data-view="about"]')!);
  return started;
}

const panel = () => document.querySelector<HTMLElement>(".update-panel")!;
const panelText = () => [...panel().querySelectorAll(".update-text > *")].map((element) => element.textContent);
const notice = () => document.querySelector(".notice")?.textContent ?? "";
/** Lets the page's timers run for `ms` and its replies arrive. */
const pass = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};
const settle = () => pass(0);

function manifest(overrides: Partial<UpdateManifest> = {}): UpdateManifest {
  return {
    schema: 1,
    version: "1.0.0",
    platform: "windows-x86_64",
    url: "https://downloads.example.invalid/downloads/Quorvel-1.0.0.exe",
    sha256: "ab".repeat(32),
    bytes: 5 * 1024 * 1024,
    publishedAt: "2026-01-02T03:04:05Z",
    ...overrides,
  };
}

function entry(index: number, overrides: Partial<HistoryEntry> = {}): HistoryEntry {
  return {
    id: `id-${index}`,
    at: new Date(Date.UTC(2026, 0, 20 - index, 9, 30)).toISOString(),
    files: 4,
    succeeded: 3,
    inputBytes: 2048,
    outputBytes: 1024,
    mode: "balanced",
    ...overrides,
  };
}

describe("history panel", () => {
  it("shows the 8 newest of 12 batches, and Clear history removes them and the key", async () => {
    const history = Array.from({ length: 12 }, (_, index) => entry(index, index === 1 ? { mode: "custom", succeeded: 0 } : {}));
    const store = memoryStore({ "quorvel.outputDir": "/out", "quorvel.history": JSON.stringify(history) });
    await openAbout({ store });
    const rows = [...document.querySelectorAll(".history-row")];
    expect(rows).toHaveLength(8);
    expect(rows.map((row) => row.querySelector(".history-time")!.textContent)).toEqual(
      history.slice(0, 8).map((item) => new Date(item.at).toLocaleString("en")),
    );
    expect([...rows[1].children].map((cell) => cell.textContent)).toEqual([
      new Date(history[1].at).toLocaleString("en"),
      "0/4 succeeded",
      "2 KB → 1 KB",
      "Custom",
    ]);
    expect(rows[0].querySelector(".history-mode")!.textContent).toBe("Balanced");

    fireEvent.click(button("Clear history"));
    expect(document.querySelector(".history-card")).toBeNull();
    expect(store.getItem("quorvel.history")).toBeNull();
  });

  it("writes the rows in Chinese with the locale's date style", async () => {
    const history = [entry(0, { mode: "smallest" })];
    await openAbout({ store: memoryStore({ "quorvel.history": JSON.stringify(history) }), language: "zh-CN" });
    const row = document.querySelector(".history-row")!;
    expect([...row.children].map((cell) => cell.textContent)).toEqual([
      new Date(history[0].at).toLocaleString("zh-CN"),
      "3/4 成功",
      "2 KB → 1 KB",
      "Smallest",
    ]);
    expect(screen.getByText("最近处理")).toBeTruthy();
    expect(button("清除历史")).toBeTruthy();
  });

  it("shows entries whose stored fields have the wrong types, leaving those fields out", async () => {
    const stored = [
      { ...entry(0), at: { when: "yesterday" }, succeeded: { count: 3 }, mode: ["high"] },
      { ...entry(1), inputBytes: "2048", files: null, id: 4 },
      entry(2),
    ];
    await openAbout({ store: memoryStore({ "quorvel.outputDir": "/out", "quorvel.history": JSON.stringify(stored) }) });
    const rows = [...document.querySelectorAll(".history-row")].map((row) => [...row.children].map((cell) => cell.textContent));
    expect(rows).toEqual([
      ["", "/4 succeeded", "2 KB → 1 KB", ""],
      [new Date(stored[1].at as string).toLocaleString("en"), "3/ succeeded", "0 B → 1 KB", "Balanced"],
      [new Date(entry(2).at).toLocaleString("en"), "3/4 succeeded", "2 KB → 1 KB", "Balanced"],
    ]);
    // The other views still render.
    expect(screen.getByText("About Quorvel")).toBeTruthy();
    fireEvent.click(document.querySelector('[data-view="compress"]')!);
    expect(document.querySelector(".dropzone")).not.toBeNull();
  });

  it("is hidden without history", async () => {
    await openAbout();
    expect(document.querySelector(".history-card")).toBeNull();
  });
});

describe("about panel", () => {
  it("exports diagnostics into the output folder and opens the written file on a click", async () => {
    const shell = new FakeShell({ export_diagnostics: ({ outputDir }) => `${outputDir}/quorvel-diagnostics.txt` });
    await openAbout({ shell });
    expect(screen.getByText("About Quorvel")).toBeTruthy();
    expect(
      screen.getByText(`Version ${APP_VERSION} · PDFs are processed locally. No uploads, ads, or automatic telemetry.`),
    ).toBeTruthy();
    fireEvent.click(button("Export diagnostics"));
    const result = await screen.findByRole("button", { name: "/out/quorvel-diagnostics.txt" });
    expect(shell.callsOf("export_diagnostics")).toEqual([{ outputDir: "/out" }]);
    expect(result.className).toBe("result-area");
    fireEvent.click(result);
    expect(shell.callsOf("open_result")).toEqual([{ path: "/out/quorvel-diagnostics.txt", reveal: true }]);
  });

  it("shows a failed export with the marker in the error style, and a click on it does nothing", async () => {
    const shell = new FakeShell({
      export_diagnostics: () => {
        throw "No such file or directory (os error 2)";
      },
    });
    await openAbout({ shell });
    fireEvent.click(button("Export diagnostics"));
    const result = await screen.findByRole("button", { name: "ERROR: No such file or directory (os error 2)" });
    expect(result.className).toBe("result-area failed");
    fireEvent.click(result);
    expect(shell.callsOf("open_result")).toEqual([]);
  });

  it("needs an output folder, chosen through the folder button", async () => {
    const shell = new FakeShell({ export_diagnostics: () => "/chosen/quorvel-diagnostics.txt" });
    await openAbout({ shell, store: memoryStore() });
    expect(button("Export diagnostics").disabled).toBe(true);
    shell.dialogAnswers.push("/chosen");
    fireEvent.click(button("Choose output folder"));
    await waitFor(() => expect(button("Export diagnostics").disabled).toBe(false));
    expect(button("/chosen")).toBeTruthy();
    fireEvent.click(button("Export diagnostics"));
    await screen.findByText("/chosen/quorvel-diagnostics.txt");
    expect(shell.callsOf("export_diagnostics")).toEqual([{ outputDir: "/chosen" }]);
  });
});

describe("update panel", () => {
  it("goes through every state with its texts, from a check to the download and install", async () => {
    const check = deferred<UpdateManifest>();
    const download = deferred<string>();
    const shell = new FakeShell({
      check_for_update: () => check.promise,
      download_update: () => download.promise,
      install_update: () => null,
    });
    await openAbout({ shell });
    // Idle: no status line.
    expect(panelText()).toEqual(["Software updates", `Current version ${APP_VERSION}`]);
    expect(button("Check for updates").disabled).toBe(false);

    fireEvent.click(button("Check for updates"));
    expect(button("Checking…").disabled).toBe(true);
    expect(panelText()).toHaveLength(2);

    check.resolve(manifest());
    await waitFor(() => expect(panelText()[2]).toBe("Version 1.0.0 · 5.0 MB"));
    expect(panel().querySelector(".update-status")!.className).toBe("update-status good");
    expect(notice()).toBe("Version 1.0.0 is available");
    expect(button("Check for updates").disabled).toBe(false);

    fireEvent.click(button("Download and install"));
    expect(button("Checking…").disabled).toBe(true);
    expect(screen.queryByRole("button", { name: "Download and install" })).toBeNull();
    await shell.emit("update-download-progress", { downloaded: 1, total: 3, percent: 37.6 });
    expect(panelText()[2]).toBe("Downloading 38%");
    expect(panel().querySelector<HTMLElement>(".update-bar")!.style.width).toBe("37.6%");
    expect(button("Check for updates").disabled).toBe(true);

    download.resolve("/data/updates/Quorvel-update-1.0.0.exe");
    await waitFor(() => expect(shell.callsOf("install_update")).toHaveLength(1));
    expect(shell.calls.filter(({ command }) => command.includes("update")).map(({ command, args }) => [command, args])).toEqual([
      ["check_for_update", {}],
      ["download_update", { manifest: manifest() }],
      ["install_update", { path: "/data/updates/Quorvel-update-1.0.0.exe" }],
    ]);
    expect(notice()).toBe("Download verified. Starting installer…");
    // The program ends; until then the panel shows the finished download.
    expect(panelText()[2]).toBe("Downloading 100%");
  });

  it("shows the same version as current, without a notice or a Download button", async () => {
    const shell = new FakeShell({ check_for_update: () => manifest({ version: APP_VERSION }) });
    await openAbout({ shell });
    fireEvent.click(button("Check for updates"));
    await waitFor(() => expect(panelText()[2]).toBe("You're up to date"));
    expect(notice()).toBe("");
    expect(screen.queryByRole("button", { name: "Download and install" })).toBeNull();
  });

  it("shows the running program's version after a successful check", async () => {
    const shell = new FakeShell({ check_for_update: () => manifest({ version: "1.0.0-rc.9" }) });
    shell.getVersion = async () => "1.0.0-rc.11";
    await openAbout({ shell });
    fireEvent.click(button("Check for updates"));
    await waitFor(() => expect(panelText()).toEqual(["Software updates", "Current version 1.0.0-rc.11", "You're up to date"]));
    expect(document.getElementById("version")!.textContent).toBe("Version 1.0.0-rc.11");
    expect(screen.getByText(/^Version 1\.0\.0-rc\.11 · PDFs are processed locally/)).toBeTruthy();
  });

  it("shows a failed manual check in the notice and as the error state, keeping the version", async () => {
    const shell = new FakeShell({
      check_for_update: () => {
        throw "Could not check for updates: Could not resolve host: downloads.quorvel.invalid";
      },
    });
    await openAbout({ shell });
    fireEvent.click(button("Check for updates"));
    await waitFor(() => expect(panelText()[2]).toBe("Update failed. Try again later."));
    expect(panel().querySelector(".update-status")!.className).toBe("update-status bad");
    expect(notice()).toBe("Update check failed: Could not check for updates: Could not resolve host: downloads.quorvel.invalid");
    expect(panelText()[1]).toBe(`Current version ${APP_VERSION}`);
    expect(button("Check for updates").disabled).toBe(false);
  });

  const refuse = (text: string) => () => {
    throw text;
  };
  const verification = "Downloaded installer SHA-256 verification failed";
  const gone = "Downloaded installer no longer exists";
  // A failed download installs nothing; a failed install comes after the download.
  const failures: [string, Handlers, string, string[]][] = [
    ["download", { download_update: refuse(verification) }, verification, ["download_update"]],
    [
      "install",
      { download_update: () => "/data/updates/Quorvel-update-1.0.0.exe", install_update: refuse(gone) },
      gone,
      ["download_update", "install_update"],
    ],
  ];
  for (const [step, handlers, text, called] of failures)
    it(`shows a failed ${step} in the notice and as the error state`, async () => {
      const shell = new FakeShell({ check_for_update: () => manifest(), ...handlers });
      await openAbout({ shell });
      fireEvent.click(button("Check for updates"));
      fireEvent.click(await screen.findByRole("button", { name: "Download and install" }));
      await waitFor(() => expect(panelText()[2]).toBe("Update failed. Try again later."));
      expect(notice()).toBe(`Update download failed: ${text}`);
      expect(shell.calls.map(({ command }) => command).filter((command) => command.endsWith("_update"))).toEqual([
        "check_for_update",
        ...called,
      ]);
      expect(screen.queryByRole("button", { name: "Download and install" })).toBeNull();
    });

  it("writes its texts in Chinese", async () => {
    const check = deferred<UpdateManifest>();
    const shell = new FakeShell({ check_for_update: () => check.promise, download_update: () => new Promise(() => {}) });
    await openAbout({ shell, language: "zh-CN" });
    expect(panelText()).toEqual(["软件更新", `当前版本 ${APP_VERSION}`]);
    fireEvent.click(button("检查更新"));
    expect(button("检查中…").disabled).toBe(true);
    check.resolve(manifest({ bytes: 2048 }));
    await waitFor(() => expect(panelText()[2]).toBe("新版本 1.0.0 · 2 KB"));
    expect(notice()).toBe("发现新版本 1.0.0");
    fireEvent.click(button("下载并自动安装"));
    await shell.emit("update-download-progress", { downloaded: 1, total: 2, percent: 50 });
    expect(panelText()[2]).toBe("正在下载 50%");
  });

  it("is shown only in the about view, and a check goes on while another view is open", async () => {
    const check = deferred<UpdateManifest>();
    const { shell } = await openAbout({ shell: new FakeShell({ check_for_update: () => check.promise }) });
    fireEvent.click(button("Check for updates"));
    fireEvent.click(document.querySelector('[data-view="compress"]')!);
    expect(document.querySelector(".update-panel")).toBeNull();
    check.resolve(manifest({ version: APP_VERSION }));
    await settle();
    fireEvent.click(document.querySelector('[data-view="about"]')!);
    expect(panelText()[2]).toBe("You're up to date");
    expect(shell.callsOf("check_for_update")).toHaveLength(1);
  });
});

describe("silent check", () => {
  it("runs once, 1,500 ms after start, and a failure leaves no trace", async () => {
    const shell = new FakeShell({
      check_for_update: () => {
        throw "Could not check for updates: Could not resolve host: downloads.quorvel.invalid";
      },
    });
    await openAbout({ shell });
    await pass(1499);
    expect(shell.callsOf("check_for_update")).toHaveLength(0);
    await pass(1);
    expect(shell.callsOf("check_for_update")).toHaveLength(1);
    await settle();
    expect(panel().dataset.updateState).toBe("idle");
    expect(panelText()).toEqual(["Software updates", `Current version ${APP_VERSION}`]);
    expect(notice()).toBe("");
    expect(document.getElementById("version")!.textContent).toBe(`Version ${APP_VERSION}`);

    await pass(60_000);
    expect(shell.callsOf("check_for_update")).toHaveLength(1);
  });

  it("announces a newer version like a manual check", async () => {
    const { shell } = await openAbout({ shell: new FakeShell({ check_for_update: () => manifest({ version: "1.0.1" }) }) });
    await pass(1500);
    await settle();
    expect(panelText()[2]).toBe("Version 1.0.1 · 5.0 MB");
    expect(notice()).toBe("Version 1.0.1 is available");
    expect(shell.callsOf("check_for_update")).toHaveLength(1);
  });

  it("does not run over a download under way", async () => {
    const shell = new FakeShell({ check_for_update: () => manifest(), download_update: () => new Promise(() => {}) });
    await openAbout({ shell });
    fireEvent.click(button("Check for updates"));
    fireEvent.click(await screen.findByRole("button", { name: "Download and install" }));
    await pass(1500);
    await settle();
    expect(shell.callsOf("check_for_update")).toHaveLength(1);
    expect(button("Checking…").disabled).toBe(true);
  });
});
