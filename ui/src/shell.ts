// The page's side of the window shell: back-end commands, events, dropped
// files and the few shell operations the page may use. Every call travels as
// one JSON text through the script-message channel "quorvel" and comes back
// as one JSON text, or as a rejection carrying the error text.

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
