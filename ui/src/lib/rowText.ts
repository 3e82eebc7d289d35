// The texts of a queue row that depend on its outcome.
import type { MessageKey, Messages } from "./messages";
import type { QueueItem } from "./types";

const ERROR_CODE_TEXTS: Readonly<Record<string, MessageKey>> = {
  encrypted_pdf: "encryptedPdf",
  wrong_password: "wrongPassword",
  invalid_pdf: "invalidPdf",
  permission_denied: "permissionDenied",
  file_in_use: "fileInUse",
  disk_full: "diskFull",
  out_of_memory: "outOfMemory",
};

/** The page's own text for the seven known codes; otherwise the back-end's text as received. */
export function fileErrorText(row: Pick<QueueItem, "error" | "errorCode">, m: Messages): string {
  const key = row.errorCode !== undefined && Object.prototype.hasOwnProperty.call(ERROR_CODE_TEXTS, row.errorCode)
    ? ERROR_CODE_TEXTS[row.errorCode]
    : undefined;
  if (key) return m[key] as string;
  return row.error ? row.error : m.failed;
}

/** "{images} images · {dpi} DPI · {kind}", or null when no image was processed. */
export function imageDetailsText(
  row: Pick<QueueItem, "imagesProcessed" | "targetDpi" | "strategy">,
  m: Messages,
): string | null {
  if (!row.imagesProcessed) return null;
  const kind = row.strategy === "black-white" ? m.blackWhite : row.strategy === "grayscale" ? m.grayscale : m.color;
  return m.imageDetails(row.imagesProcessed, row.targetDpi ?? 0, kind);
}
