// The page's side of the window shell: back-end commands, events, dropped
// files and the few shell operations the page may use. Every call travels as
// one JSON text through the script-message channel "quorvel" and comes back
// as one JSON text, or as a rejection carrying the error text.
import type {
  AdvancedCompressionSettings,
  AnalysisResult,
  CompressionProgress,
  DownloadProgress,
  FileResult,
  PagePreview,
  ScannedPdf,
  UpdateManifest,
} from "./lib/types";

export type DragDropEvent =
  | { type: "over" }
  | { type: "drop"; paths: string[] }
  | { type: "leave" };

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

interface MessageChannel {
  postMessage(message: string): Promise<unknown>;
}

type Listener = (payload: unknown) => void;

const eventListeners = new Map<string, Set<Listener>>();
const dragListeners = new Set<(event: DragDropEvent) => void>();

function channel(): MessageChannel {
  const handlers = (window as unknown as { webkit?: { messageHandlers?: Record<string, MessageChannel> } }).webkit
    ?.messageHandlers;
  const quorvel = handlers?.quorvel;
  if (!quorvel) throw "the window shell is not available";
  return quorvel;
}

async function post<T>(message: object): Promise<T> {
  let reply: unknown;
  try {
    reply = await channel().postMessage(JSON.stringify(message));
  } catch (error) {
    throw error instanceof Error ? error.message : String(error);
  }
  return JSON.parse(reply as string) as T;
}

export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return post<T>({ kind: "command", name: command, args });
}

export function shellCall<T>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
  return post<T>({ kind: "shell", operation, args });
}

export function listen<T>(event: string, handler: (payload: T) => void): () => void {
  let set = eventListeners.get(event);
  if (!set) eventListeners.set(event, (set = new Set()));
  const listener = handler as Listener;
  set.add(listener);
  return () => set.delete(listener);
}

export function onDragDrop(handler: (event: DragDropEvent) => void): () => void {
  dragListeners.add(handler);
  return () => dragListeners.delete(handler);
}

export const getVersion = () => shellCall<string>("app.version");
export const setTitle = (title: string) => shellCall<null>("window.set_title", { title });
export const openDialog = (options: OpenDialogOptions) =>
  shellCall<string | string[] | null>("dialog.open", { ...options });

// The shell calls `receive` with the kind of delivery and a JSON text; it never
// builds script text out of the payload.
const bridge = {
  invoke,
  shellCall,
  listen,
  onDragDrop,
  receive(kind: string, json: string) {
    const message = JSON.parse(json);
    if (kind === "event") {
      for (const listener of eventListeners.get(message.event) ?? []) listener(message.payload);
    } else if (kind === "drag") {
      for (const listener of dragListeners) listener(message as DragDropEvent);
    }
  },
};

Object.defineProperty(window, "__quorvelBridge", { value: Object.freeze(bridge) });

// --- The typed interface the page's code uses --------------------------------

type Password = string | null;

/** Every back-end command: its arguments and its reply. */
export interface Commands {
  startup_files: { args: Record<string, never>; result: string[] };
  inspect_files: { args: { paths: string[] }; result: Record<string, number> };
  scan_pdf_folder: { args: { path: string; recursive: boolean }; result: ScannedPdf[] };
  compress_pdfs: {
    args: {
      paths: string[];
      outputDir: string;
      quality: string;
      advancedSettings: AdvancedCompressionSettings | null;
      password: Password;
      filePasswords: Record<string, string>;
      preserveEncryption: boolean;
      inputRoot: string | null;
      preserveStructure: boolean;
    };
    result: FileResult[];
  };
  cancel_compression: { args: Record<string, never>; result: boolean };
  open_result: { args: { path: string; reveal: boolean }; result: null };
  pdf_page_count: { args: { path: string; password: Password }; result: number };
  pdf_page_previews: { args: { path: string; password: Password; limit?: number }; result: PagePreview[] };
  merge_pdfs: {
    args: { paths: string[]; outputDir: string; filename?: string; passwords?: Record<string, string> };
    result: string;
  };
  split_pdf: { args: { path: string; outputDir: string; ranges: number[][]; password: Password }; result: string[] };
  organize_pdf: {
    args: { path: string; outputDir: string; pages: number[]; rotations?: Record<string, number>; password: Password };
    result: string;
  };
  number_pdf_pages: { args: { path: string; outputDir: string; password: Password }; result: string };
  watermark_pdf: { args: { path: string; outputDir: string; text: string; password: Password }; result: string };
  analyze_pdf: { args: { path: string; password: Password }; result: AnalysisResult };
  sanitize_pdf: { args: { path: string; outputDir: string; password: Password }; result: string };
  compress_pdf_to_target: {
    args: { path: string; outputDir: string; targetMb: number; password: Password; preserveEncryption: boolean };
    result: string;
  };
  convert_images_to_pdf: { args: { paths: string[]; outputDir: string; filename?: string }; result: string };
  export_scanned_pdf_pages: { args: { path: string; outputDir: string; password: Password }; result: string[] };
  export_diagnostics: { args: { outputDir: string }; result: string };
  check_for_update: { args: Record<string, never>; result: UpdateManifest };
  download_update: { args: { manifest: UpdateManifest }; result: string };
  install_update: { args: { path: string }; result: null };
  open_update_download: { args: { url: string }; result: null };
}

export type CommandName = keyof Commands;

/** The back-end's events and their payloads. */
export interface Events {
  "compression-progress": CompressionProgress;
  "update-download-progress": DownloadProgress;
}

/**
 * Everything the page reaches outside itself. `App` receives one; the window
 * hands in `windowShell`, tests a fake.
 */
export interface Shell {
  /** Resolves with the reply, or rejects with the error text (a string). */
  invoke<K extends CommandName>(command: K, args: Commands[K]["args"]): Promise<Commands[K]["result"]>;
  listen<E extends keyof Events>(event: E, handler: (payload: Events[E]) => void): () => void;
  onDragDrop(handler: (event: DragDropEvent) => void): () => void;
  setTitle(title: string): Promise<unknown>;
  getVersion(): Promise<string>;
  openDialog(options: OpenDialogOptions): Promise<string | string[] | null>;
}

export const windowShell: Shell = {
  invoke: (command, args) => invoke(command, args as Record<string, unknown>),
  listen: (event, handler) => listen(event, handler),
  onDragDrop,
  setTitle,
  getVersion,
  openDialog,
};
