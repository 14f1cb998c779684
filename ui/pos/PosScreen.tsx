import { Minus, Plus, Search, ShoppingCart, Trash2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { listInventory, listProducts } from "../catalog/index.ts";
import { backend, listActiveBranches, useBusiness, type Branch } from "../session/index.ts";
import { Field } from "../shared/blocks/Field.tsx";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { refusalText } from "../shared/errors.ts";
import { formatMoney } from "../shared/money.ts";
import { newOperationId } from "../shared/operationId.ts";
import { formatQuantity } from "../shared/quantity.ts";
import { isOnline } from "./connectivity.ts";
import {
  enqueueSale,
  lowerStock,
  readBranches,
  readPosProducts,
  replayQueue,
  saveBranches,
  savePosProducts,
  syncedMessage,
  type PendingSale,
} from "./offlineQueue.ts";
import { createSale, listCustomerChoices, loadTaxSettings, type CustomerChoice } from "./posApi.ts";
import {
  chooseBranch,
  customerOptionLabel,
  filterProducts,
  findByCode,
  mergeProducts,
  searchKeys,
  type PosProduct,
} from "./posRules.ts";
import {
  assignedSum,
  cartSubtotal,
  changeOf,
  checkoutProblem,
  defaultTaxSettings,
  isPaymentMethod,
  paymentMethods,
  type PaymentLine,
} from "./saleMath.ts";
import {
  addPayment,
  addProduct,
  editPayment,
  emptyCart,
  newSale,
  removePayment,
  resetSale,
  setDiscount,
  setQuantity,
  setTax,
  totalsOf,
} from "./saleState.ts";
import { barcodeScannedEvent } from "./ScannerDialog.tsx";

interface BranchState {
  businessId: string | null;
  branches: Branch[];
  selectedId: string | null;
}

const saleRefusals = [
  ["INSUFFICIENT_STOCK", "Stock insuficiente."],
  [
    "DISCOUNT_NOT_AUTHORIZED",
    "Los descuentos mayores al 10% requieren autorización de administrador.",
  ],
  ["PAYMENT_TOTAL_MISMATCH", "Los pagos no coinciden con el total."],
] as const;
const saleFailedText = "No fue posible registrar la venta.";
const noStockText = "No hay stock suficiente.";

/** Blank while zero, as the fields of the sale show it; a cleared field counts as zero. */
function fieldValue(amount: number): string {
  return amount === 0 ? "" : String(amount);
}

function typedAmount(text: string): number {
  const value = Number(text);
  return text.trim() === "" || !Number.isFinite(value) ? 0 : value;
}

async function sendQueued(sale: PendingSale): Promise<boolean> {
  if (!backend) return false;
  const { error } = await createSale(sale);
  return error === null;
}

export function PosScreen() {
  const { current } = useBusiness();
  const businessId = current?.business_id ?? null;
  const [branchState, setBranchState] = useState<BranchState>({
    businessId: null,
    branches: [],
    selectedId: null,
  });
  const [customers, setCustomers] = useState<CustomerChoice[]>([]);
  const [sale, setSale] = useState(() => newSale(defaultTaxSettings));
  const [products, setProducts] = useState<PosProduct[]>([]);
  const [search, setSearch] = useState("");
  const [processing, setProcessing] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  // Which business and branch the product list belongs to; a load that finishes for any other is
  // dropped, and so is any load overtaken by a newer one.
  const where = useRef<{ businessId: string | null; branchId: string | null }>({
    businessId: null,
    branchId: null,
  });
  const newestProductLoad = useRef(0);

  useEffect(() => {
    setCustomers([]);
    setSale((previous) => setTax(previous, defaultTaxSettings));
    if (!backend || businessId === null) {
      setBranchState({ businessId, branches: [], selectedId: null });
      return;
    }
    const saved = readBranches(businessId) ?? [];
    setBranchState((previous) => ({
      businessId,
      branches: saved,
      selectedId: chooseBranch(previous.selectedId, saved),
    }));
    if (!isOnline()) return;
    let active = true;
    void listActiveBranches(businessId).then(({ data }) => {
      if (!active || !data || data.length === 0) return;
      saveBranches(businessId, data);
      setBranchState((previous) => ({
        businessId,
        branches: data,
        selectedId: chooseBranch(previous.selectedId, data),
      }));
    });
    void listCustomerChoices(businessId).then(({ data }) => {
      if (active) setCustomers(data ?? []);
    });
    void loadTaxSettings(businessId).then(({ data }) => {
      if (active && data) setSale((previous) => setTax(previous, data));
    });
    return () => {
      active = false;
    };
  }, [businessId]);

  const loadProducts = useCallback(async (ofBusiness: string, branchId: string) => {
    const ticket = ++newestProductLoad.current;
    const stillWanted = () =>
      ticket === newestProductLoad.current &&
      where.current.businessId === ofBusiness &&
      where.current.branchId === branchId;
    const saved = readPosProducts(ofBusiness, branchId);
    if (saved) setProducts(saved);
    if (!isOnline()) return;
    const stock = await listInventory(ofBusiness, branchId);
    if (!stillWanted() || !stock.data) return;
    const prices = await listProducts(ofBusiness);
    if (!stillWanted()) return;
    const merged = mergeProducts(stock.data, prices.data ?? []);
    savePosProducts(ofBusiness, branchId, merged);
    setProducts(merged);
  }, []);

  const reloadProducts = useCallback(() => {
    const { businessId: ofBusiness, branchId } = where.current;
    if (ofBusiness !== null && branchId !== null) void loadProducts(ofBusiness, branchId);
  }, [loadProducts]);

  const listBusiness = branchState.businessId;
  const branchId = branchState.selectedId;
  useEffect(() => {
    where.current = { businessId: listBusiness, branchId };
    newestProductLoad.current += 1;
    setSale((previous) => emptyCart(previous));
    setProducts([]);
    if (listBusiness !== null && branchId !== null) void loadProducts(listBusiness, branchId);
  }, [listBusiness, branchId, loadProducts]);

  // One replay at a time: a trigger that comes while one runs starts over the queue right after it,
  // so no sale is ever sent twice at once.
  const replayChain = useRef<Promise<void>>(Promise.resolve());
  const replay = useCallback(() => {
    replayChain.current = replayChain.current.then(async () => {
      if (!isOnline()) return;
      const sent = await replayQueue(sendQueued);
      if (sent === 0) return;
      setMessage(syncedMessage(sent));
      reloadProducts();
    });
  }, [reloadProducts]);

  useEffect(() => {
    replay();
  }, [listBusiness, branchId, replay]);

  useEffect(() => {
    window.addEventListener("online", replay);
    return () => window.removeEventListener("online", replay);
  }, [replay]);

  const addOffered = (product: PosProduct, scanned: boolean) => {
    const change = addProduct(sale, product);
    if (change.refused) {
      setMessage(noStockText);
      return;
    }
    setSale(change.sale);
    if (scanned) {
      setSearch("");
      setMessage(`${product.product_name} agregado a la venta.`);
    }
  };

  const takeCode = useRef<(code: string) => void>(() => undefined);
  useEffect(() => {
    takeCode.current = (raw: string) => {
      const code = raw.trim();
      const match = findByCode(products, code);
      if (!match) {
        setSearch(code);
        setMessage(`No encontramos un producto con el código ${code}.`);
        return;
      }
      if (match.quantity <= 0) {
        setMessage(`${match.product_name} no tiene stock disponible.`);
        return;
      }
      addOffered(match, true);
    };
  });
  useEffect(() => {
    const listener = (event: Event) => {
      const code =
        event instanceof CustomEvent && typeof event.detail === "string" ? event.detail : "";
      takeCode.current(code);
    };
    window.addEventListener(barcodeScannedEvent, listener);
    return () => window.removeEventListener(barcodeScannedEvent, listener);
  }, []);

  const changeQuantity = (productId: string, quantity: number) => {
    const change = setQuantity(sale, productId, quantity);
    if (change.refused) setMessage(noStockText);
    else setSale(change.sale);
  };

  const checkout = async () => {
    if (!backend || businessId === null || branchId === null || listBusiness !== businessId) return;
    const sum = cartSubtotal(sale.cart);
    const problem = checkoutProblem(sum, sale.discount, totalsOf(sale), sale.payments);
    if (problem) {
      setMessage(problem.message);
      return;
    }
    const record: PendingSale = {
      id: newOperationId(),
      businessId,
      branchId,
      customerId: sale.customerId,
      items: sale.cart.map((line) => ({ product_id: line.product_id, quantity: line.quantity })),
      discountAmount: sale.discount,
      payments: sale.payments.map((line) => ({ ...line })),
      notes: sale.notes,
      createdAt: new Date().toISOString(),
    };
    if (!isOnline()) {
      if (!enqueueSale(record)) {
        setMessage(saleFailedText);
        return;
      }
      const lowered = lowerStock(products, record.items);
      setProducts(lowered);
      savePosProducts(record.businessId, record.branchId, lowered);
      setMessage("Venta guardada sin conexión. Se sincronizará automáticamente.");
      setSale(resetSale(sale));
      return;
    }
    setProcessing(true);
    const { data, error } = await createSale(record);
    setProcessing(false);
    if (where.current.businessId !== record.businessId) return;
    if (error !== null || !data) {
      setMessage(refusalText(error, saleRefusals, saleFailedText));
      return;
    }
    setMessage(
      `Venta N° ${data.sale_number} completada. Vuelto: ${formatMoney(data.change_amount)}.`,
    );
    setSale((previous) => resetSale(previous));
    reloadProducts();
  };

  const keys = useMemo(() => searchKeys(products), [products]);
  const offered = useMemo(() => filterProducts(products, keys, search), [products, keys, search]);
  const totals = totalsOf(sale);
  const subtotalSum = cartSubtotal(sale.cart);
  const hasCash = sale.payments.some((line) => line.method === "cash");

  return (
    <>
      <ScreenHeading
        label="VENTAS"
        title="Punto de venta"
        description="Cliente, descuentos, IVA y pagos combinados en una sola operación."
        actions={
          <select
            className="branch-choice"
            aria-label="Sucursal"
            value={branchId ?? ""}
            onChange={(event) => {
              const selectedId = event.target.value;
              setBranchState((previous) => ({ ...previous, selectedId }));
            }}
          >
            {branchId === null ? <option value="" hidden /> : null}
            {branchState.branches.map((branch) => (
              <option key={branch.id} value={branch.id}>
                {branch.name}
              </option>
            ))}
          </select>
        }
      />
      <MessageArea text={message} />
      <div className="pos-layout">
        <section className="pos-products" aria-label="Productos">
          <label className="search-field">
            <Search size={18} aria-hidden="true" />
            <input
              type="search"
              aria-label="Buscar producto"
              placeholder="Buscar producto o código"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
            />
          </label>
          <div className="product-tiles">
            {offered.map((product) => (
              <button
                key={product.product_id}
                type="button"
                className="product-tile"
                onClick={() => addOffered(product, false)}
              >
                <strong>{product.product_name}</strong>
                <span className="product-tile-stock">
                  {`${product.internal_code} · stock ${formatQuantity(product.quantity, "")}`}
                </span>
                <span className="product-tile-price">{formatMoney(product.sale_price)}</span>
              </button>
            ))}
          </div>
        </section>
        <aside className="cart-panel" aria-label="Venta actual">
          <h2 className="cart-title">
            <ShoppingCart size={20} aria-hidden="true" /> Venta actual
          </h2>
          {sale.cart.length === 0 ? (
            <p className="cart-empty">Selecciona productos para comenzar.</p>
          ) : (
            <ul className="cart-lines">
              {sale.cart.map((line) => (
                <li key={line.product_id} className="cart-line">
                  <span className="cart-line-name">{line.name}</span>
                  <span className="cart-stepper">
                    <button
                      type="button"
                      className="icon-button"
                      aria-label={`Quitar una unidad de ${line.name}`}
                      onClick={() => changeQuantity(line.product_id, line.quantity - 1)}
                    >
                      <Minus size={14} aria-hidden="true" />
                    </button>
                    <span className="cart-line-quantity">{formatQuantity(line.quantity, "")}</span>
                    <button
                      type="button"
                      className="icon-button"
                      aria-label={`Agregar una unidad de ${line.name}`}
                      onClick={() => changeQuantity(line.product_id, line.quantity + 1)}
                    >
                      <Plus size={14} aria-hidden="true" />
                    </button>
                  </span>
                  <span className="cart-line-total">
                    {formatMoney(line.unit_price * line.quantity)}
                  </span>
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={`Eliminar ${line.name}`}
                    title="Eliminar"
                    onClick={() => changeQuantity(line.product_id, 0)}
                  >
                    <Trash2 size={15} aria-hidden="true" />
                  </button>
                </li>
              ))}
            </ul>
          )}
          <Field label="Cliente (opcional)">
            <select
              value={sale.customerId ?? ""}
              onChange={(event) =>
                setSale({
                  ...sale,
                  customerId: event.target.value === "" ? null : event.target.value,
                })
              }
            >
              <option value="">Consumidor final</option>
              {customers.map((customer) => (
                <option key={customer.id} value={customer.id}>
                  {customerOptionLabel(customer)}
                </option>
              ))}
            </select>
          </Field>
          <Field label="Descuento">
            <input
              type="number"
              inputMode="decimal"
              min={0}
              max={subtotalSum}
              value={fieldValue(sale.discount)}
              onChange={(event) => setSale(setDiscount(sale, typedAmount(event.target.value)))}
            />
          </Field>
          <dl className="sale-totals">
            <div>
              <dt>Subtotal </dt>
              <dd>{formatMoney(totals.subtotal)}</dd>
            </div>
            {totals.discount > 0 ? (
              <div>
                <dt>Descuento </dt>
                <dd>{`-${formatMoney(totals.discount)}`}</dd>
              </div>
            ) : null}
            <div>
              <dt>{`IVA (${formatQuantity(sale.tax.vat_rate, "")}%) `}</dt>
              <dd>{formatMoney(totals.tax)}</dd>
            </div>
            <div className="sale-total">
              <dt>Total </dt>
              <dd>{formatMoney(totals.total)}</dd>
            </div>
          </dl>
          <div className="payments-head">
            <span className="field-label">Medios de pago</span>
            <button type="button" className="button-link" onClick={() => setSale(addPayment(sale))}>
              + Agregar
            </button>
          </div>
          {sale.payments.map((line, index) => (
            <PaymentRow
              key={index}
              line={line}
              removable={sale.payments.length > 1}
              onMethod={(method) => setSale(editPayment(sale, index, { method }))}
              onAmount={(amount) => setSale(editPayment(sale, index, { amount }))}
              onTendered={(tendered) => setSale(editPayment(sale, index, { tendered }))}
              onRemove={() => setSale(removePayment(sale, index))}
            />
          ))}
          <p className="payments-assigned">
            {`Asignado: ${formatMoney(assignedSum(sale.payments))} de ${formatMoney(totals.total)}`}
          </p>
          {hasCash ? (
            <p className="change-box">
              <span>Vuelto</span>
              <strong>{formatMoney(changeOf(sale.payments))}</strong>
            </p>
          ) : null}
          <Field label="Notas">
            <input
              value={sale.notes}
              onChange={(event) => setSale({ ...sale, notes: event.target.value })}
            />
          </Field>
          <button
            type="button"
            className="button-primary charge-button"
            disabled={sale.cart.length === 0 || processing}
            onClick={() => void checkout()}
          >
            {processing ? "Procesando…" : `Cobrar ${formatMoney(totals.total)}`}
          </button>
        </aside>
      </div>
    </>
  );
}

function PaymentRow(props: {
  line: PaymentLine;
  removable: boolean;
  onMethod: (method: PaymentLine["method"]) => void;
  onAmount: (amount: number) => void;
  onTendered: (tendered: number) => void;
  onRemove: () => void;
}) {
  const { line } = props;
  return (
    <div className="payment-row">
      <select
        aria-label="Medio de pago"
        value={line.method}
        onChange={(event) => {
          if (isPaymentMethod(event.target.value)) props.onMethod(event.target.value);
        }}
      >
        {paymentMethods.map((method) => (
          <option key={method.code} value={method.code}>
            {method.pickerLabel}
          </option>
        ))}
      </select>
      <input
        type="number"
        inputMode="decimal"
        aria-label="Monto"
        placeholder="Monto"
        min={1}
        value={fieldValue(line.amount)}
        onChange={(event) => props.onAmount(typedAmount(event.target.value))}
      />
      {line.method === "cash" ? (
        <input
          type="number"
          inputMode="decimal"
          aria-label="Recibido"
          placeholder="Recibido"
          min={line.amount}
          value={fieldValue(line.tendered)}
          onChange={(event) => props.onTendered(typedAmount(event.target.value))}
        />
      ) : null}
      {props.removable ? (
        <button
          type="button"
          className="icon-button payment-remove"
          aria-label="Quitar medio de pago"
          onClick={props.onRemove}
        >
          ×
        </button>
      ) : null}
    </div>
  );
}
