import { CheckCircle2, Minus, Plus, Search, ShoppingBag, ShoppingCart, Trash2 } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { useParams } from "react-router";
import { pictureAddress } from "../catalog/index.ts";
import { backend } from "../shared/backend.ts";
import { formatMoney, toAmount } from "../shared/money.ts";
import { newOperationId } from "../shared/operationId.ts";
import type { PlacedOrder, PublicProduct, PublicStore } from "./answers.ts";
import { createPublicOrder, getPublicStore } from "./onlineApi.ts";
import {
  cartLines,
  cartTotal,
  customerPrice,
  emptyOrderForm,
  matchingProducts,
  orderFailureText,
  quantityIn,
  setCartQuantity,
  storeUnavailableText,
  type Cart,
  type OrderForm,
} from "./rules.ts";
import "./online.css";

/** The public storefront of the business with the route's slug: no account, no shell. */
export function StorefrontScreen() {
  const slug = useParams().slug ?? "";
  const [store, setStore] = useState<PublicStore | null>(null);
  const [message, setMessage] = useState("");
  const [search, setSearch] = useState("");
  const [cart, setCart] = useState<Cart>(new Map());
  const [form, setForm] = useState<OrderForm>(emptyOrderForm);
  const [busy, setBusy] = useState(false);
  const [placed, setPlaced] = useState<PlacedOrder | null>(null);

  useEffect(() => {
    if (!backend) return;
    let current = true;
    setStore(null);
    setMessage("");
    void getPublicStore(slug).then((result) => {
      if (!current) return;
      setStore(result.data);
      if (result.error || result.data === null) setMessage(storeUnavailableText);
    });
    return () => {
      current = false;
    };
  }, [slug]);

  if (placed) {
    return (
      <main className="storefront storefront-centered">
        <CheckCircle2 size={48} aria-hidden="true" className="storefront-check" />
        <h1>Pedido recibido</h1>
        <p>
          Referencia <strong>{placed.reference}</strong>
        </p>
        <p>Total {formatMoney(placed.total)}</p>
        <p className="storefront-grey">El negocio confirmará disponibilidad y forma de entrega.</p>
        <button type="button" className="storefront-submit" onClick={() => setPlaced(null)}>
          Volver a la tienda
        </button>
      </main>
    );
  }
  if (!store) {
    return (
      <main className="storefront storefront-centered">
        <ShoppingBag size={48} aria-hidden="true" />
        <h1>{message === "" ? "Cargando tienda…" : message}</h1>
      </main>
    );
  }

  const products = store.products.map((product) => ({
    ...product,
    stock: toAmount(product.stock),
    price: toAmount(product.price),
  }));
  const pricing = { vatRate: toAmount(store.vatRate), pricesIncludeVat: store.pricesIncludeVat };
  const lines = cartLines(cart, products);
  const total = cartTotal(cart, products, pricing);
  const change = (product: PublicProduct & { stock: number; price: number }, quantity: number) =>
    setCart((before) => setCartQuantity(before, product, quantity));

  const send = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (!backend || cart.size === 0 || busy) return;
    setBusy(true);
    setMessage("");
    const result = await createPublicOrder(slug, newOperationId(), form, cart);
    setBusy(false);
    if (result.error) {
      setMessage(orderFailureText(result.error));
      return;
    }
    if (result.data) {
      setPlaced(result.data);
      setCart(new Map());
    }
  };
  const field =
    (name: keyof OrderForm) =>
    (event: { target: { value: string } }): void =>
      setForm({ ...form, [name]: event.target.value });

  return (
    <main className="storefront">
      <header className="storefront-header">
        <span className="storefront-mark">TD</span>
        <div>
          <p className="storefront-eyebrow">TIENDA OFICIAL</p>
          <h1>{store.business.name}</h1>
          <p className="storefront-address">
            {store.business.address ?? "Compra fácil y segura desde nuestro catálogo."}
          </p>
        </div>
      </header>
      <div className="storefront-columns">
        <section className="storefront-catalog">
          <label className="storefront-search">
            <Search size={18} aria-hidden="true" />
            <input
              type="search"
              placeholder="Buscar productos"
              aria-label="Buscar productos"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
          </label>
          <div className="storefront-grid">
            {matchingProducts(products, search).map((product) => {
              const picture = product.imagePath ? pictureAddress(product.imagePath) : null;
              return (
                <article key={product.id} className="storefront-product" aria-label={product.name}>
                  <div className="storefront-picture">
                    {picture ? (
                      <img src={picture} alt={product.name} loading="lazy" />
                    ) : (
                      <span aria-hidden="true">🛍</span>
                    )}
                  </div>
                  <span className="storefront-code">{product.code}</span>
                  <strong className="storefront-name">{product.name}</strong>
                  <span className="storefront-description">
                    {product.description ?? `${product.stock} ${product.unit} disponibles`}
                  </span>
                  <span className="storefront-price">
                    {formatMoney(customerPrice(product.price, pricing))}
                  </span>
                  <button
                    type="button"
                    className="storefront-add"
                    onClick={() => change(product, quantityIn(cart, product.id) + 1)}
                  >
                    <Plus size={16} aria-hidden="true" /> Agregar
                  </button>
                </article>
              );
            })}
          </div>
        </section>
        <aside className="storefront-cart" aria-label="Tu pedido">
          <h2>
            <ShoppingCart size={20} aria-hidden="true" /> Tu pedido
          </h2>
          {lines.length === 0 ? (
            <p>Agrega productos para comenzar.</p>
          ) : (
            <>
              <ul className="storefront-lines">
                {lines.map(({ product, quantity }) => (
                  <li key={product.id}>
                    <div>
                      <strong>{product.name}</strong>
                      <span>{formatMoney(customerPrice(product.price, pricing))}</span>
                    </div>
                    <div className="storefront-stepper">
                      <button
                        type="button"
                        aria-label={`Quitar uno de ${product.name}`}
                        onClick={() => change(product, quantity - 1)}
                      >
                        <Minus size={14} aria-hidden="true" />
                      </button>
                      <span aria-label={`Cantidad de ${product.name}`}>{quantity}</span>
                      <button
                        type="button"
                        aria-label={`Agregar uno de ${product.name}`}
                        onClick={() => change(product, quantity + 1)}
                      >
                        <Plus size={14} aria-hidden="true" />
                      </button>
                      <button
                        type="button"
                        aria-label={`Eliminar ${product.name}`}
                        onClick={() => change(product, 0)}
                      >
                        <Trash2 size={14} aria-hidden="true" />
                      </button>
                    </div>
                  </li>
                ))}
              </ul>
              <p className="storefront-total">
                <span>Total</span>
                <strong>{formatMoney(total)}</strong>
              </p>
              <form className="storefront-form" onSubmit={(event) => void send(event)}>
                <label>
                  <span>Nombre</span>
                  <input
                    name="name"
                    required
                    minLength={2}
                    maxLength={120}
                    autoComplete="name"
                    value={form.name}
                    onChange={field("name")}
                  />
                </label>
                <label>
                  <span>Teléfono</span>
                  <input
                    name="phone"
                    type="tel"
                    required
                    minLength={6}
                    maxLength={40}
                    autoComplete="tel"
                    value={form.phone}
                    onChange={field("phone")}
                  />
                </label>
                <label>
                  <span>Correo (opcional)</span>
                  <input
                    name="email"
                    type="email"
                    maxLength={200}
                    autoComplete="email"
                    value={form.email}
                    onChange={field("email")}
                  />
                </label>
                <label>
                  <span>Dirección o retiro</span>
                  <input
                    name="address"
                    maxLength={200}
                    autoComplete="street-address"
                    value={form.address}
                    onChange={field("address")}
                  />
                </label>
                <label>
                  <span>Notas</span>
                  <textarea
                    name="notes"
                    rows={2}
                    maxLength={1000}
                    value={form.notes}
                    onChange={field("notes")}
                  />
                </label>
                {message !== "" ? (
                  <p className="storefront-message" role="status">
                    {message}
                  </p>
                ) : null}
                <button type="submit" className="storefront-submit" disabled={busy}>
                  {busy ? "Enviando…" : `Enviar pedido · ${formatMoney(total)}`}
                </button>
              </form>
            </>
          )}
        </aside>
      </div>
    </main>
  );
}
