import type { Messages } from "../lib/messages";

interface Props {
  view: "merge" | "split" | "organize";
  m: Messages;
}

/** The shared panel of the merge, split and organize views. */
export function ToolPanel({ view, m }: Props) {
  const heading = view === "merge" ? m.mergePdf : view === "split" ? m.splitPdf : m.organizePages;
  return (
    <section class="tool-card" data-panel={view}>
      <h2>{heading}</h2>
    </section>
  );
}
