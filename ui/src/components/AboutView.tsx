import { t2 } from "../lib/messages";
import type { Locale } from "../lib/types";

export function AboutView({ locale }: { locale: Locale }) {
  return (
    <section class="tool-card" data-panel="about">
      <h2>{t2(locale, "About Quorvel", "关于夸沃")}</h2>
    </section>
  );
}
