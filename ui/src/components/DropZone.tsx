import { FileDown, Plus, ShieldCheck } from "lucide-preact";
import type { Messages } from "../lib/messages";
import { pure } from "./pure";

interface Props {
  m: Messages;
  dragging: boolean;
  onPick(): void;
}

/** Shown while the queue is empty; files dropped anywhere on the window arrive through the shell. */
export const DropZone = pure(function DropZone({ m, dragging, onPick }: Props) {
  return (
    <button type="button" class={dragging ? "dropzone compress-only drag-hover" : "dropzone compress-only"} onClick={onPick}>
      <span class="drop-tile" aria-hidden="true">
        <FileDown size={30} />
      </span>
      <span class="drop-title">{m.dropHere}</span>
      <span class="drop-line">{m.selectFiles}</span>
      <span class="pseudo-button">
        <Plus size={16} aria-hidden="true" />
        {m.browse}
      </span>
      <span class="drop-foot">
        <ShieldCheck size={14} aria-hidden="true" />
        {m.noUploads}
      </span>
    </button>
  );
});
