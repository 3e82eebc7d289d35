import { useCallback } from "preact/hooks";
import { errorText } from "../lib/format";
import { errorResult } from "../lib/toolResult";
import type { Shell } from "../shell";
import { useLatest } from "./useLatest";

/**
 * The diagnostics file written into the output folder: its path, or
 * "ERROR: " and the back-end's text, goes to the tool result.
 */
export function useDiagnostics(shell: Shell, outputDir: string, setToolResult: (result: string) => void): () => Promise<void> {
  const latest = useLatest({ outputDir, setToolResult });
  return useCallback(async () => {
    const { outputDir: folder } = latest.current;
    if (!folder) return;
    try {
      const path = await shell.invoke("export_diagnostics", { outputDir: folder });
      latest.current.setToolResult(path);
    } catch (error) {
      latest.current.setToolResult(errorResult(errorText(error)));
    }
  }, [shell]);
}
