import { Component, type FunctionComponent } from "preact";

/**
 * A component that renders again only when one of its props changed
 * (compared by identity), so a progress event repaints only its own row.
 */
export function pure<P extends object>(render: FunctionComponent<P>) {
  return class Pure extends Component<P> {
    static displayName = render.name;
    shouldComponentUpdate(next: P): boolean {
      const current = this.props as Record<string, unknown>;
      const incoming = next as Record<string, unknown>;
      for (const key in incoming) if (incoming[key] !== current[key]) return true;
      for (const key in current) if (!(key in incoming)) return true;
      return false;
    }
    render(props: P) {
      return render(props);
    }
  };
}
