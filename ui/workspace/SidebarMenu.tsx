import type { ReactNode } from "react";
import { Link } from "react-router";
import { hasPermission, type BusinessAccess } from "../session/index.ts";
import { isMenuEntryActive, visibleMenuEntries } from "./menu.ts";

/** The entries the current business's permission codes allow, the active ones marked. */
export function SidebarMenu({
  current,
  pathname,
  badges = {},
}: {
  current: BusinessAccess | null;
  pathname: string;
  /** Extra marks beside entries, by route (the pending online orders). */
  badges?: Readonly<Record<string, ReactNode>>;
}) {
  const entries = visibleMenuEntries((code) => hasPermission(current, code));
  return (
    <nav className="menu" aria-label="Menú principal">
      <ul>
        {entries.map((entry) => {
          const active = isMenuEntryActive(pathname, entry.route);
          const Icon = entry.icon;
          return (
            <li key={entry.route}>
              <Link
                to={entry.route}
                className={active ? "menu-link active" : "menu-link"}
                aria-current={active ? "page" : undefined}
              >
                <Icon size={19} aria-hidden="true" />
                <span>{entry.label}</span>
                {badges[entry.route] ?? null}
              </Link>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}
