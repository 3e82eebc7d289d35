import { render, screen, waitFor } from "@testing-library/preact";
import { expect } from "vitest";
import { App } from "../src/App";
import { memoryStore } from "../src/lib/settings";
import type { FileResult } from "../src/lib/types";
import { FakeShell } from "./fakeShell";

type Store = ReturnType<typeof memoryStore>;

/** Renders the page with an output folder chosen and waits until it counts as ready. */
export async function startApp(options: { shell?: FakeShell; store?: Store; language?: string } = {}) {
  const shell = options.shell ?? new FakeShell();
  const store = options.store ?? memoryStore({ "quorvel.outputDir": "/out" });
  const view = render(<App shell={shell} store={store} systemLanguage={options.language ?? "en-US"} />);
  await waitFor(() => expect(view.container.querySelector(".app[data-ready]")).not.toBeNull());
  return { shell, store, view };
}

/** Drops the paths on the window (1000 bytes each unless sized) and waits for their rows. */
export async function queueFiles(shell: FakeShell, paths: string[]) {
  for (const path of paths) shell.sizes[path] ??= 1000;
  await shell.drag({ type: "drop", paths });
  await waitFor(() => expect(document.querySelectorAll(".queue-row").length).toBeGreaterThanOrEqual(paths.length));
}

export const button = (name: string | RegExp) => screen.getByRole<HTMLButtonElement>("button", { name });

export function fileResult(overrides: Partial<FileResult> = {}): FileResult {
  return {
    inputPath: "/in/a.pdf",
    outputPath: "/out/a-compressed.pdf",
    inputBytes: 1000,
    outputBytes: 600,
    savedPercent: 40,
    success: true,
    error: null,
    imagesProcessed: 2,
    targetDpi: 160,
    strategy: "color",
    errorCode: null,
    durationMs: 12,
    imagesSeen: 2,
    imagesDownsampled: 1,
    usedOriginal: false,
    ...overrides,
  };
}
