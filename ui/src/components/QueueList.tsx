import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { QueueItem } from "../lib/types";
import { QueueRow, type QueueRowProps } from "./QueueRow";

/** Every row is exactly this high (the style sheet says the same). */
export const ROW_HEIGHT = 64;
/** Rows kept beyond each edge of the view, so Tab moves on to a row before it scrolls in. */
const OVERSCAN = 8;
/** The list's own top padding (the style sheet's). */
const LIST_PADDING = 4;

/**
 * The height counted with until the list has been laid out: the window's, which
 * the list never exceeds.
 */
function assumedHeight(): number {
  return typeof window !== "undefined" && window.innerHeight > 0 ? window.innerHeight : 1000;
}

interface ListView {
  top: number;
  height: number;
}

/**
 * The list's scroll position and visible height; a list without a height (not
 * laid out yet, or hidden by another view) keeps the view it had.
 */
function viewOf(element: HTMLElement, previous: ListView): ListView {
  const height = element.clientHeight;
  if (height <= 0) return previous;
  const top = element.scrollTop;
  return top === previous.top && height === previous.height ? previous : { top, height };
}

type Props = { queue: readonly QueueItem[] } & Omit<QueueRowProps, "row" | "position" | "count">;

/**
 * The queue's rows, scrolling inside the card. Only the rows in view (and a
 * few around them) are in the document, so thousands of queued files cost
 * what a screenful does, also before the list is laid out and while another
 * view hides it.
 */
export function QueueList({ queue, ...rowProps }: Props) {
  const list = useRef<HTMLUListElement>(null);
  const [view, setView] = useState<ListView>(() => ({ top: 0, height: assumedHeight() }));

  useLayoutEffect(() => {
    const element = list.current!;
    const measure = () => setView((previous) => viewOf(element, previous));
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const start = Math.max(0, Math.floor((view.top - LIST_PADDING) / ROW_HEIGHT) - OVERSCAN);
  const end = Math.min(queue.length, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);

  return (
    <ul
      ref={list}
      class="queue-list"
      onScroll={(event) => {
        const element = event.currentTarget as HTMLUListElement;
        setView((previous) => viewOf(element, previous));
      }}
    >
      <li class="queue-spacer" aria-hidden="true" style={{ height: `${start * ROW_HEIGHT}px` }} />
      {queue.slice(start, end).map((row, offset) => (
        <QueueRow
          key={`${start + offset}:${row.path}`}
          row={row}
          position={start + offset + 1}
          count={queue.length}
          {...rowProps}
        />
      ))}
      <li class="queue-spacer" aria-hidden="true" style={{ height: `${(queue.length - end) * ROW_HEIGHT}px` }} />
    </ul>
  );
}
