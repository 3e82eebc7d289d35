import { useEffect, useState } from "preact/hooks";
import type { Shell } from "../shell";
import { useLatest } from "./useLatest";

/** Files dragged over the window: `dragging` while over it; a drop goes to `addFiles`. */
export function useDragDrop(shell: Shell, addFiles: (paths: readonly string[]) => unknown): boolean {
  const [dragging, setDragging] = useState(false);
  const add = useLatest(addFiles);
  useEffect(
    () =>
      shell.onDragDrop((event) => {
        if (event.type === "over") setDragging(true);
        else if (event.type === "leave") setDragging(false);
        else if (event.type === "drop") {
          setDragging(false);
          add.current(event.paths);
        }
      }),
    [shell],
  );
  return dragging;
}
