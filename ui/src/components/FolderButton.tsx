import { FolderOpen } from "lucide-preact";
import type { Messages } from "../lib/messages";

interface Props {
  outputDir: string;
  m: Messages;
  onPick(): void;
}

/** The output folder of the tool views: the chosen folder, or the call to choose one. */
export function FolderButton({ outputDir, m, onPick }: Props) {
  return (
    <button type="button" class="ghost-button folder-button" title={outputDir || undefined} onClick={onPick}>
      <FolderOpen size={15} aria-hidden="true" />
      <span class="folder-button-text">{outputDir || m.chooseFolder}</span>
    </button>
  );
}
