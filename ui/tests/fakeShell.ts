import { act } from "@testing-library/preact";
import { APP_VERSION } from "../src/lib/appVersion";
import type { DragDropEvent, Events, OpenDialogOptions, Shell } from "../src/shell";
import type { CommandName, Commands } from "../src/shell";

type Handler<K extends CommandName> = (args: Commands[K]["args"]) => Commands[K]["result"] | Promise<Commands[K]["result"]>;
export type Handlers = { [K in CommandName]?: Handler<K> };

/** A promise whose outcome the test decides. */
export interface Deferred<T> {
  promise: Promise<T>;
  resolve(value: T): void;
  reject(error: unknown): void;
}

export function deferred<T>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

/**
 * A shell that records every call. Commands without a handler answer like a
 * back-end with no files: empty lists, sizes by path from `sizes`.
 */
export class FakeShell implements Shell {
  calls: { command: CommandName; args: unknown }[] = [];
  titles: string[] = [];
  dialogs: OpenDialogOptions[] = [];
  /** Answers of the next open dialogs, in order; a dialog without one is cancelled. */
  dialogAnswers: (string | string[] | null)[] = [];
  sizes: Record<string, number> = {};
  private listeners = new Map<string, Set<(payload: unknown) => void>>();
  private dragListeners = new Set<(event: DragDropEvent) => void>();

  constructor(public handlers: Handlers = {}) {}

  invoke<K extends CommandName>(command: K, args: Commands[K]["args"]): Promise<Commands[K]["result"]> {
    this.calls.push({ command, args: structuredClone(args) });
    const handler = this.handlers[command] as Handler<K> | undefined;
    if (handler) {
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return Promise.reject(error);
      }
    }
    const defaults: Partial<Record<CommandName, unknown>> = {
      startup_files: [],
      inspect_files: Object.fromEntries(
        (args as { paths?: string[] }).paths?.filter((path) => path in this.sizes).map((path) => [path, this.sizes[path]]) ?? [],
      ),
      scan_pdf_folder: [],
      cancel_compression: false,
      open_result: null,
      compress_pdfs: [],
    };
    return Promise.resolve(defaults[command] as Commands[K]["result"]);
  }

  listen<E extends keyof Events>(event: E, handler: (payload: Events[E]) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const listener = handler as (payload: unknown) => void;
    set.add(listener);
    return () => set.delete(listener);
  }

  onDragDrop(handler: (event: DragDropEvent) => void): () => void {
    this.dragListeners.add(handler);
    return () => this.dragListeners.delete(handler);
  }

  async setTitle(title: string) {
    this.titles.push(title);
    return null;
  }

  /** The running program is the one the page was built into. */
  async getVersion() {
    return APP_VERSION;
  }

  async openDialog(options: OpenDialogOptions) {
    this.dialogs.push(options);
    return this.dialogAnswers.length ? this.dialogAnswers.shift()! : null;
  }

  callsOf<K extends CommandName>(command: K): Commands[K]["args"][] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args as Commands[K]["args"]);
  }

  /** Delivers the event and lets the page draw its next frame. */
  async emit<E extends keyof Events>(event: E, payload: Events[E]) {
    await act(async () => {
      for (const listener of this.listeners.get(event) ?? []) listener(payload);
      await new Promise((resolve) => requestAnimationFrame(() => resolve(null)));
    });
  }

  async drag(event: DragDropEvent) {
    await act(() => {
      for (const listener of this.dragListeners) listener(event);
    });
  }
}
