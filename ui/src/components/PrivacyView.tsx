import { t2 } from "../lib/messages";
import type { Locale } from "../lib/types";

export function PrivacyView({ locale }: { locale: Locale }) {
  return (
    <section class="tool-card" data-panel="privacy">
      <h2>{t2(locale, "PDF privacy inspection", "PDF 隐私检查与清理")}</h2>
    </section>
  );
}
