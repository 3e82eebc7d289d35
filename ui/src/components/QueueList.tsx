import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { QueueItem } from "../lib/types";
import { QueueRow, type QueueRowProps } from "./QueueRow";

/** Every row is exactly this high (the style sheet says the same). */
export const ROW_HEIGHT = 64;
/** Rows kept beyond each edge of the view, so Tab moves on to a row before it scrolls in. */
const OVERSCAN = 8;
/** The list's own top padding (the style sheet's). */
const LIST_PADDING = 4;

/** The list's scroll position and visible height. */
function viewOf(element: HTMLElement) {
  return { top: element.scrollTop, height: element.clientHeight };
}

type Props = { queue: readonly QueueItem[] } & Omit<QueueRowProps, "row" | "position" | "count">;

/**
 * The queue's rows, scrolling inside the card. Only the rows in view (and a
 * few around them) are in the document, so thousands of queued files cost
 * what a screenful does. Before the list has a size, every row is shown.
 */
export function QueueList({ queue, ...rowProps }: Props) {
  const list = useRef<HTMLUListElement>(null);
  const [view, setView] = useState({ top: 0, height: 0 });

  useLayoutEffect(() => {
    const element = list.current!;
    const measure = () => setView(viewOf(element));
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  let start = 0;
  let end = queue.length;
  if (view.height > 0) {
    start = Math.max(0, Math.floor((view.top - LIST_PADDING) / ROW_HEIGHT) - OVERSCAN);
    end = Math.min(queue.length, Math.ceil((view.top + view.height) / ROW_HEIGHT) + OVERSCAN);
  }

  return (
    <ul
      ref={list}
      class="queue-list"
      onScroll={(event) => {
        setView(viewOf(event.currentTarget as HTMLUListElement));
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
