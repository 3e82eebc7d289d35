import { useRef } from "preact/hooks";

/** A ref that always holds the value of the latest rendering, for callbacks that stay the same. */
export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}
