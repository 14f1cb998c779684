import { Globe, Save } from "lucide-react";
import { useEffect, useId, useState } from "react";
import { useBranchChoice } from "../session/index.ts";
import { Field, Switch } from "../shared/blocks/Field.tsx";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import {
  storefrontSettingsOf,
  updateStorefrontSettings,
  type StorefrontDraft,
} from "./onlineApi.ts";
import { storefrontSaveText } from "./rules.ts";

/**
 * The storefront of the business on the settings screen: its address word, whether it is open,
 * and which branch it sells from (the first one unless chosen).
 */
export function StorefrontCard(props: { businessId: string; say: (text: string) => void }) {
  const { businessId, say } = props;
  const titleId = useId();
  const settings = useServerRead(storefrontSettingsOf(businessId));
  // The same list of open branches every branch choice of the program offers.
  const branches = useBranchChoice();
  const [draft, setDraft] = useState<StorefrontDraft | null>(null);
  const save = useServerWrite({ businessId, topics: ["settings"] }, (next: StorefrontDraft) =>
    updateStorefrontSettings(businessId, next),
  );

  useEffect(() => {
    if (settings.data) {
      setDraft({
        slug: settings.data.public_store_slug,
        enabled: settings.data.is_enabled,
        branchId: settings.data.branch_id ?? "",
      });
    }
  }, [settings.data]);

  const submit = async () => {
    if (!draft) return;
    const { error } = await save.run(draft);
    say(storefrontSaveText(error));
  };

  return (
    <section className="card" aria-labelledby={titleId}>
      <h2 className="card-title">
        <Globe size={20} aria-hidden="true" /> <span id={titleId}>Tienda en línea</span>
      </h2>
      <div className="card-body">
        {settings.isError ? (
          <p className="empty-line">No fue posible cargar la tienda en línea.</p>
        ) : draft === null ? (
          <p className="empty-line">Cargando tienda en línea…</p>
        ) : (
          <form
            className="form-grid"
            onSubmit={(event) => {
              event.preventDefault();
              void submit();
            }}
          >
            <Field label="Dirección de la tienda (/tienda/…)">
              <input
                name="slug"
                required
                minLength={3}
                maxLength={60}
                pattern="[a-z0-9]+(-[a-z0-9]+)*"
                value={draft.slug}
                onChange={(event) => setDraft({ ...draft, slug: event.target.value })}
              />
            </Field>
            <Field label="Sucursal que vende en línea">
              <select
                name="branch"
                value={draft.branchId}
                onChange={(event) => setDraft({ ...draft, branchId: event.target.value })}
              >
                <option value="">La primera sucursal</option>
                {branches.branches.map((branch) => (
                  <option key={branch.id} value={branch.id}>
                    {branch.name}
                  </option>
                ))}
              </select>
            </Field>
            <div className="form-grid-wide">
              <Switch
                label="Tienda abierta al público"
                checked={draft.enabled}
                onChange={(enabled) => setDraft({ ...draft, enabled })}
              />
            </div>
            <div className="form-grid-wide">
              <button type="submit" className="button-compact" disabled={save.busy}>
                <Save size={18} aria-hidden="true" /> {save.busy ? "Guardando…" : "Guardar tienda"}
              </button>
            </div>
          </form>
        )}
      </div>
    </section>
  );
}
