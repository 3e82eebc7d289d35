// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { QueueList, ROW_HEIGHT } from "../src/components/QueueList";
import { MESSAGES } from "../src/lib/messages";
import type { QueueItem } from "../src/lib/types";

// The page has no layout here: each test gives the list the size and scroll
// position a window would, and reports size changes as the window would.
let sizeChanged: (() => void)[] = [];
class ReportedResizes {
  constructor(private readonly report: () => void) {}
  observe() {
    sizeChanged.push(this.report);
  }
  disconnect() {
    sizeChanged = sizeChanged.filter((report) => report !== this.report);
  }
}

beforeEach(() => {
  sizeChanged = [];
  vi.stubGlobal("ResizeObserver", ReportedResizes);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const queue = (count: number): QueueItem[] =>
  Array.from({ length: count }, (_, i) => ({ path: `/in/${i}.pdf`, name: `${i}.pdf`, size: 1000, status: "ready" }));

function showList(rows: QueueItem[]) {
  const view = render(
    <QueueList queue={rows} running={false} locale="en" m={MESSAGES.en} onRemove={() => {}} onOpen={() => {}} />,
  );
  const list = view.container.querySelector<HTMLElement>(".queue-list")!;
  return { view, list };
}

/** Gives the list a laid-out height and scroll position, and tells it so. */
function layOut(list: HTMLElement, height: number, top: number) {
  Object.defineProperty(list, "clientHeight", { configurable: true, value: height });
  Object.defineProperty(list, "scrollTop", { configurable: true, writable: true, value: top });
  act(() => sizeChanged.forEach((report) => report()));
}

const shownRows = () => [...document.querySelectorAll<HTMLElement>(".queue-row")].map((row) => row.dataset.path);
const spacers = () => [...document.querySelectorAll<HTMLElement>(".queue-spacer")].map((spacer) => spacer.style.height);

describe("queue list", () => {
  it("draws only a window's worth of rows before the list has been measured", () => {
    showList(queue(5000));
    const shown = shownRows();
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.length).toBeLessThan(60);
    expect(shown[0]).toBe("/in/0.pdf");
    // The spacers keep the scroll height of the whole list.
    expect(spacers()[1]).toBe(`${(5000 - shown.length) * ROW_HEIGHT}px`);
  });

  it("follows the scroll position once measured, and keeps it while hidden by another view", () => {
    const { list } = showList(queue(20000));
    layOut(list, 640, 1000 * ROW_HEIGHT);
    const around = shownRows();
    expect(around).toContain("/in/1000.pdf");
    expect(around).toContain("/in/1009.pdf");
    expect(around.length).toBeLessThan(40);

    // Another view hides the list: it has no height, and draws no more rows than before.
    layOut(list, 0, 0);
    expect(shownRows()).toEqual(around);

    // Shown again, scrolled back to the top by the browser.
    layOut(list, 640, 0);
    expect(shownRows()[0]).toBe("/in/0.pdf");
    expect(shownRows().length).toBeLessThan(40);

    list.scrollTop = 500 * ROW_HEIGHT;
    fireEvent.scroll(list);
    expect(shownRows()).toContain("/in/505.pdf");
  });
});
