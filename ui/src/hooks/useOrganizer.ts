import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import {
  deletePage,
  EMPTY_ORGANIZER,
  movePage,
  organizerFor,
  resetPageOrder,
  rotatePage,
  undoPageOrder,
  withoutPages,
  type PageOrganizer,
} from "../lib/organizer";
import { passwordFor } from "../lib/passwords";
import { previewsByPage } from "../lib/previews";
import type { QueueItem, ViewId } from "../lib/types";
import type { Shell } from "../shell";

export interface OrganizerState extends PageOrganizer {
  /** Page number -> preview image (organize view only). */
  pagePreviews: Record<number, string>;
  movePage(index: number, direction: -1 | 1): void;
  rotatePage(page: number): void;
  deletePage(page: number): void;
  resetPageOrder(): void;
  undoPageOrder(): void;
}

interface OrganizerInputs {
  shell: Shell;
  view: ViewId;
  queue: readonly QueueItem[];
  globalPassword: string;
  filePasswords: Readonly<Record<string, string>>;
}

const isPageCount = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) >= 0;

/**
 * The pages of the first queued file for the split and organize views,
 * counted again whenever the view, that file or a password changes. Only the
 * replies to the latest request count: an older one may belong to a file that
 * is no longer first or to a password since changed.
 */
export function useOrganizer({ shell, view, queue, globalPassword, filePasswords }: OrganizerInputs): OrganizerState {
  const [organizer, setOrganizer] = useState<PageOrganizer>(EMPTY_ORGANIZER);
  const [pagePreviews, setPagePreviews] = useState<Record<number, string>>({});
  const latestRequest = useRef(0);
  const firstPath = queue.length > 0 ? queue[0].path : null;

  useEffect(() => {
    const request = ++latestRequest.current;
    const current = () => request === latestRequest.current;
    if ((view !== "split" && view !== "organize") || firstPath === null) {
      setOrganizer(withoutPages);
      setPagePreviews({});
      return;
    }
    const password = passwordFor(firstPath, filePasswords, globalPassword);
    shell.invoke("pdf_page_count", { path: firstPath, password }).then(
      (count) => {
        if (current()) setOrganizer((now) => (isPageCount(count) ? organizerFor(count) : withoutPages(now)));
      },
      () => {
        if (current()) setOrganizer(withoutPages);
      },
    );
    if (view === "organize")
      shell.invoke("pdf_page_previews", { path: firstPath, password, limit: 80 }).then(
        (previews) => {
          if (current()) setPagePreviews(Array.isArray(previews) ? previewsByPage(previews) : {});
        },
        () => {
          if (current()) setPagePreviews({});
        },
      );
  }, [shell, view, firstPath, filePasswords, globalPassword]);

  return {
    ...organizer,
    pagePreviews,
    movePage: useCallback((index: number, direction: -1 | 1) => setOrganizer((now) => movePage(now, index, direction)), []),
    rotatePage: useCallback((page: number) => setOrganizer((now) => rotatePage(now, page)), []),
    deletePage: useCallback((page: number) => setOrganizer((now) => deletePage(now, page)), []),
    resetPageOrder: useCallback(() => setOrganizer(resetPageOrder), []),
    undoPageOrder: useCallback(() => setOrganizer(undoPageOrder), []),
  };
}
