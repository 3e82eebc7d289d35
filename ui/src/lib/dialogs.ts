// Open dialogs as the page uses them: a cancelled or failed dialog picks nothing.
import type { OpenDialogOptions, Shell } from "../shell";

/** The paths picked in an open dialog; null when it was cancelled or failed. */
export async function choosePaths(shell: Shell, options: OpenDialogOptions): Promise<string[] | null> {
  try {
    const chosen = await shell.openDialog(options);
    return chosen === null ? null : typeof chosen === "string" ? [chosen] : chosen;
  } catch {
    return null;
  }
}

/** The one folder picked in a folder dialog; null when none was. */
export async function chooseFolder(shell: Shell, options: OpenDialogOptions): Promise<string | null> {
  try {
    const chosen = await shell.openDialog(options);
    return typeof chosen === "string" ? chosen : null;
  } catch {
    return null;
  }
}
