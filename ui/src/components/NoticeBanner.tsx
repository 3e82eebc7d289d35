import { X } from "lucide-preact";
import { pure } from "./pure";

interface Props {
  notice: string;
  onClose(): void;
}

/** A message that stays until clicked. */
export const NoticeBanner = pure(function NoticeBanner({ notice, onClose }: Props) {
  if (!notice) return null;
  return (
    <button type="button" class="notice" onClick={onClose}>
      <span class="notice-text">{notice}</span>
      <X size={16} aria-hidden="true" />
    </button>
  );
});
