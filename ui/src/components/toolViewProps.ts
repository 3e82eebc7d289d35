import type { ToolsState } from "../hooks/useTools";
import type { Messages } from "../lib/messages";
import type { Locale } from "../lib/types";

/** What every document tool view is handed. */
export interface ToolViewProps {
  locale: Locale;
  m: Messages;
  tools: ToolsState;
  hasFiles: boolean;
  outputDir: string;
  onPickPdf(): void;
  onPickOutput(): void;
  onOpen(path: string, reveal: boolean): void;
}
