import { useQueryClient } from "@tanstack/react-query";
import { Minus, Plus, Search, ShoppingCart, Trash2 } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { BranchSelect, useBranchChoice, useBusiness } from "../session/index.ts";
import { Field } from "../shared/blocks/Field.tsx";
import { ReadState } from "../shared/blocks/ReadState.tsx";
import { ShareReceipt } from "../receipts/index.ts";
import { MessageArea } from "../shared/blocks/MessageArea.tsx";
import { ScreenHeading } from "../shared/blocks/ScreenHeading.tsx";
import { formatMoney } from "../shared/money.ts";
import { newOperationId } from "../shared/operationId.ts";
import { formatQuantity } from "../shared/quantity.ts";
import { useServerRead, useServerWrite } from "../shared/query.ts";
import { useScreenMessage } from "../shared/screenMessage.ts";
import {
  boletaType,
  documentName,
  facturaProblem,
  facturaType,
  taxStatusOf,
  type SaleDocumentType,
} from "../tax/index.ts";
import { isOnline } from "./connectivity.ts";
import {
  enqueueSale,
  isLastingRefusal,
  lowerStock,
  savePosProducts,
  syncedMessage,
  type PendingSale,
} from "./offlineQueue.ts";
import {
  createSale,
  customerChoicesOf,
  findPosProduct,
  posBranchesOf,
  posProductsOf,
  scaleLabelsOf,
  taxSettingsOf,
} from "./posApi.ts";
import {
  customerOptionLabel,
  findByCode,
  indexProducts,
  narrowSearch,
  refusalReason,
  shownTiles,
  withProduct,
  type PosProduct,
  type ProductSearch,
} from "./posRules.ts";
import { replayPending } from "./replay.ts";
import { ReviewList } from "./ReviewList.tsx";
import {
  assignedSum,
  cartSubtotal,
  cashRounding,
  changeOf,
  checkoutProblem,
  defaultTaxSettings,
  isPaymentMethod,
  maxSaleAmount,
  paymentMethods,
  type PaymentLine,
  type TaxSettings,
} from "./saleMath.ts";
import {
  addMeasured,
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
  type SaleState,
} from "./saleState.ts";
import { barcodeScannedEvent } from "./ScannerDialog.tsx";
import {
  noScaleLabels,
  quantityForPrice,
  readScaleLabel,
  scaleCodeCandidates,
  type ScaleLabel,
} from "./scaleLabel.ts";
import { hasReceiptPrinter, printTicket, readPrinterSettings } from "./printer.ts";
import { internalDocumentText, offlineDocumentText, type TicketData } from "./ticket.ts";
import { printSaleJob, TicketPrintNotice, useTicketPrinter } from "./TicketPrinting.tsx";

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

function sameTax(a: TaxSettings, b: TaxSettings): boolean {
  return (
    a.vat_rate === b.vat_rate &&
    a.prices_include_vat === b.prices_include_vat &&
    a.cash_rounding === b.cash_rounding
  );
}

/**
 * The point of sale of the current business. A switch of business mounts it afresh (the shell keys
 * the screen by business), so nothing of the previous business, its customer included, stays.
 */
export function PosScreen() {
  const { current } = useBusiness();
  const businessId = current?.business_id ?? null;
  const client = useQueryClient();
  const choice = useBranchChoice({ read: posBranchesOf });
  const { scope } = choice;
  const customers =
    useServerRead(businessId === null ? null : customerChoicesOf(businessId)).data ?? [];
  const tax = useServerRead(businessId === null ? null : taxSettingsOf(businessId)).data;
  const scaleLabels =
    useServerRead(businessId === null ? null : scaleLabelsOf(businessId)).data ?? noScaleLabels;
  const issuesDocuments =
    useServerRead(businessId === null ? null : taxStatusOf(businessId)).data?.enabled === true;
  const [documentChoice, setDocumentChoice] = useState<SaleDocumentType>(boletaType);
  const documentType = issuesDocuments ? documentChoice : null;
  const productsRead = useServerRead(scope && posProductsOf(scope.businessId, scope.branchId));
  const products = useMemo(() => productsRead.data ?? [], [productsRead.data]);
  const message = useScreenMessage();
  const { say } = message;
  // The sale just recorded, for sending its receipt while the customer is still at the counter.
  const [lastSale, setLastSale] = useState<{ id: string; name: string } | null>(null);
  const checkout = useServerWrite({ businessId, topics: ["sales", "stock", "cash"] }, createSale);
  const printer = useTicketPrinter();
  const processing = checkout.busy;
  const [search, setSearch] = useState("");
  // The sale belongs to the branch whose stock it was rung up against.
  const [held, setHeld] = useState<{ branchId: string | null; sale: SaleState }>(() => ({
    branchId: null,
    sale: newSale(defaultTaxSettings),
  }));

  // Adjusted while rendering, so no frame ever shows a cart of another branch or old tax figures.
  let sale = held.sale;
  if (held.branchId !== choice.selectedId) sale = emptyCart(sale);
  const taxNow = tax ?? defaultTaxSettings;
  if (!sameTax(sale.tax, taxNow)) sale = setTax(sale, taxNow);
  if (sale !== held.sale || held.branchId !== choice.selectedId) {
    setHeld({ branchId: choice.selectedId, sale });
  }
  const setSale = (next: SaleState) => setHeld({ branchId: choice.selectedId, sale: next });

  const replay = useCallback(() => {
    void replayPending(client).then((outcome) => {
      const text = syncedMessage(outcome);
      if (text !== null) say(text);
    });
  }, [client, say]);

  // Every opening, every change of branch and every return of the connection sends the queue.
  useEffect(() => {
    replay();
  }, [replay, choice.selectedId]);

  useEffect(() => {
    window.addEventListener("online", replay);
    return () => window.removeEventListener("online", replay);
  }, [replay]);

  const addOffered = (product: PosProduct, scanned: boolean) => {
    const change = addProduct(sale, product);
    if (change.refused) {
      say(noStockText);
      return;
    }
    setSale(change.sale);
    if (scanned) {
      setSearch("");
      say(`${product.product_name} agregado a la venta.`);
    }
  };

  // One function for every render, so the tiles need not render again for a keystroke. Set as each
  // render is committed, so a tap always adds to the sale on screen.
  const tileAdds = useRef<(product: PosProduct) => void>(() => undefined);
  useLayoutEffect(() => {
    tileAdds.current = (product) => addOffered(product, false);
  });
  const addFromTile = useCallback((product: PosProduct) => tileAdds.current(product), []);

  const index = useMemo(() => indexProducts(products), [products]);
  const takeCode = useRef<(code: string) => void>(() => undefined);
  const takeFound = useRef<(code: string, found: PosProduct | null) => void>(() => undefined);
  useEffect(() => {
    // A scale label's product, with the quantity the label stands for.
    const offerLabel = (
      label: Extract<ScaleLabel, { kind: "weight" | "price" }>,
      match: PosProduct | null,
    ) => {
      if (!match) {
        say(`No encontramos un producto con el código ${label.code}.`);
        return;
      }
      const name = match.product_name;
      if (label.kind === "weight" && match.unit_code !== "kg") {
        say(`${name} no se vende por peso: no se puede agregar con una etiqueta de peso.`);
        return;
      }
      if (match.quantity <= 0) {
        say(`${name} no tiene stock disponible.`);
        return;
      }
      const quantity =
        label.kind === "weight" ? label.kilograms : quantityForPrice(label.price, match.sale_price);
      if (quantity === null) {
        say(
          match.sale_price > 0
            ? `El precio de la etiqueta no alcanza para una cantidad de ${name}.`
            : `${name} no tiene precio de venta: no se puede agregar con una etiqueta de precio.`,
        );
        return;
      }
      const change = addMeasured(sale, match, quantity);
      if (change.refused) {
        say(noStockText);
        return;
      }
      setSale(change.sale);
      setSearch("");
      say(`${name} agregado a la venta (${formatQuantity(quantity, match.unit_code)}).`);
    };
    const offer = (code: string, match: PosProduct | null) => {
      const label = readScaleLabel(code, scaleLabels);
      if (label.kind === "refused") {
        say(label.message);
        return;
      }
      if (label.kind !== "none") {
        offerLabel(label, match);
        return;
      }
      if (!match) {
        setSearch(code);
        say(`No encontramos un producto con el código ${code}.`);
        return;
      }
      if (match.quantity <= 0) {
        say(`${match.product_name} no tiene stock disponible.`);
        return;
      }
      addOffered(match, true);
    };
    takeCode.current = (raw: string) => {
      // The sale being sent cannot change under it.
      if (processing) return;
      const code = raw.trim();
      const label = readScaleLabel(code, scaleLabels);
      if (label.kind === "refused") {
        say(label.message);
        return;
      }
      // A label names its product by the code inside it.
      const wanted = label.kind === "none" ? [code] : scaleCodeCandidates(label.code);
      let match: PosProduct | null = null;
      for (const candidate of wanted) match ??= findByCode(products, candidate);
      if (match || code === "" || scope === null || !isOnline()) {
        offer(code, match);
        return;
      }
      // Not among what was loaded (added since, say): the server knows every product.
      const { businessId: business, branchId: branch } = scope;
      void (async () => {
        for (const candidate of wanted) {
          const { data, error } = await findPosProduct(business, branch, candidate);
          if (error === null && data) return data;
        }
        return null;
      })().then((found) => {
        if (found) {
          client.setQueryData<PosProduct[]>(posProductsOf(business, branch).queryKey, (list) =>
            withProduct(list ?? [], found),
          );
        }
        takeFound.current(code, found);
      });
    };
    // Answered on a later render: the sale, and the branch, as they are by then.
    takeFound.current = (code, found) => {
      if (processing || scope === null) return;
      offer(code, found);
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
    if (change.refused) say(noStockText);
    else setSale(change.sale);
  };

  const chosenCustomer =
    sale.customerId === null
      ? null
      : (customers.find((customer) => customer.id === sale.customerId) ?? null);
  const facturaGap = documentType === facturaType ? facturaProblem(chosenCustomer) : null;

  const charge = async () => {
    if (scope === null || processing) return;
    const sum = cartSubtotal(sale.cart);
    const saleTotals = totalsOf(sale);
    const problem = checkoutProblem(
      sum,
      sale.discount,
      saleTotals,
      sale.payments,
      cashRounding(saleTotals.total, sale.payments, sale.tax.cash_rounding),
    );
    if (problem) {
      say(problem.message);
      return;
    }
    if (documentType === facturaType) {
      const lacking = facturaProblem(chosenCustomer ?? null);
      if (lacking !== null) {
        say(lacking);
        return;
      }
    }
    const record: PendingSale = {
      id: newOperationId(),
      businessId: scope.businessId,
      branchId: scope.branchId,
      customerId: sale.customerId,
      items: sale.cart.map((line) => ({
        product_id: line.product_id,
        quantity: line.quantity,
        unit_price: line.unit_price,
      })),
      discountAmount: sale.discount,
      payments: sale.payments.map((line) => ({ ...line })),
      notes: sale.notes,
      createdAt: new Date().toISOString(),
      ...(documentType === null ? {} : { documentType }),
    };
    const printerSettings = readPrinterSettings();
    const cashSale = record.payments.some((line) => line.method === "cash");
    // The sale is recorded before anything is printed: a printer that fails only says so.
    const print = (job: () => Promise<void>) => {
      if (!hasReceiptPrinter(printerSettings)) return;
      if (printerSettings.automatic) void printer.run(job);
      else printer.ask(job);
    };
    if (!isOnline()) {
      const offlineTicket: TicketData = {
        business: {
          trade_name: current?.trade_name ?? "",
          legal_name: "",
          rut: "",
          address: "",
        },
        title: "COMPROBANTE",
        number: "Venta sin conexión",
        saleNumber: null,
        soldAt: record.createdAt,
        cashier: "",
        branch: choice.branches.find((branch) => branch.id === record.branchId)?.name ?? "",
        customer: chosenCustomer
          ? { name: chosenCustomer.name, rut: chosenCustomer.rut ?? "" }
          : null,
        items: sale.cart.map((line) => ({
          name: line.name,
          quantity: line.quantity,
          unitPrice: line.unit_price,
          amount: line.unit_price * line.quantity,
        })),
        subtotal: saleTotals.subtotal,
        discount: saleTotals.discount,
        vatRate: String(sale.tax.vat_rate),
        vat: saleTotals.tax,
        total: saleTotals.total,
        rounding: cashRounding(saleTotals.total, sale.payments, sale.tax.cash_rounding),
        payments: sale.payments.map((line) => ({
          method: line.method,
          amount: line.amount,
          tendered: line.tendered,
          change: line.method === "cash" ? Math.max(0, line.tendered - line.amount) : 0,
        })),
        footer: "",
        stamp: null,
        address: null,
        closing: documentType === null ? internalDocumentText : offlineDocumentText,
      };
      if (!enqueueSale(record)) {
        say(saleFailedText);
        return;
      }
      const lowered = lowerStock(products, record.items);
      client.setQueryData(posProductsOf(record.businessId, record.branchId).queryKey, lowered);
      void savePosProducts(record.businessId, record.branchId, lowered);
      say(
        documentType === null
          ? "Venta guardada sin conexión. Se sincronizará automáticamente."
          : `Venta guardada sin conexión. Se sincronizará automáticamente. La ${documentName(documentType).toLocaleLowerCase("es-CL")} se emitirá cuando la venta se envíe.`,
      );
      setSale(resetSale(sale));
      setDocumentChoice(boletaType);
      print(() => printTicket(offlineTicket, cashSale, printerSettings));
      setLastSale(null);
      return;
    }
    const { data, error } = await checkout.run(record);
    if (error !== null) {
      // A refusal says why (the amount too large, a product gone); a failed call says only that.
      say(isLastingRefusal(error) ? refusalReason(error.message) : saleFailedText);
      return;
    }
    const issued = data.document
      ? ` ${documentName(data.document.document_type)} N° ${data.document.folio}.`
      : "";
    say(
      `Venta N° ${data.sale_number} completada. Vuelto: ${formatMoney(data.change_amount)}.${issued}`,
    );
    setLastSale(
      data.sale_id
        ? {
            id: data.sale_id,
            name: data.document
              ? `${documentName(data.document.document_type)} N° ${data.document.folio}`
              : `Comprobante N° ${data.sale_number}`,
          }
        : null,
    );
    setHeld((previous) => ({ ...previous, sale: resetSale(previous.sale) }));
    setDocumentChoice(boletaType);
    const saleId = data.sale_id;
    print(
      saleId === undefined
        ? () => Promise.reject(new Error("el servidor no indicó qué venta imprimir"))
        : printSaleJob(record.businessId, saleId, cashSale),
    );
  };

  // The last search shown, for the next keystroke to start from (it is checked before use, so a
  // search of an older list or an abandoned render only costs a full search).
  const lastSearch = useRef<ProductSearch | null>(null);
  const found = useMemo(
    () => narrowSearch(products, index, search, lastSearch.current),
    [products, index, search],
  );
  useEffect(() => {
    lastSearch.current = found;
  }, [found]);
  const { shown: offered, more: moreOffered } = found;
  const totals = totalsOf(sale);
  const subtotalSum = cartSubtotal(sale.cart);
  const hasCash = sale.payments.some((line) => line.method === "cash");
  const rounding = cashRounding(totals.total, sale.payments, sale.tax.cash_rounding);
  // What the cash lines are due once rounded: the total less what other methods pay.
  let cashDue = totals.total + rounding;
  for (const line of sale.payments) if (line.method !== "cash") cashDue -= line.amount;
  // Shown when cash pays other than the exact amount; a sale that needs no rounding reads as before.
  const showCashDue = hasCash && rounding !== 0 && cashDue > 0;

  return (
    <>
      <ScreenHeading
        label="VENTAS"
        title="Punto de venta"
        description="Cliente, descuentos, IVA y pagos combinados en una sola operación."
        actions={<BranchSelect choice={choice} disabled={processing} />}
      />
      <MessageArea text={message.text} />
      <TicketPrintNotice printer={printer} />
      {lastSale !== null && current ? (
        <ShareReceipt
          key={lastSale.id}
          saleId={lastSale.id}
          tradeName={current.trade_name}
          receiptName={lastSale.name}
          say={say}
        />
      ) : null}
      <ReviewList onRetry={replay} say={say} />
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
              onKeyDown={(event) => {
                // A scale label typed (or sent by a scanner that types) ends with Enter.
                if (event.key !== "Enter" || readScaleLabel(search, scaleLabels).kind === "none") {
                  return;
                }
                event.preventDefault();
                takeCode.current(search);
              }}
            />
          </label>
          <ReadState
            read={productsRead}
            isEmpty={() => offered.length === 0}
            empty={
              search.trim() === ""
                ? "No hay productos con stock en esta sucursal."
                : "Ningún producto con stock coincide con la búsqueda."
            }
          >
            {() => (
              <>
                <ProductTiles products={offered} disabled={processing} onAdd={addFromTile} />
                {moreOffered ? (
                  <p className="product-tiles-more">
                    {`Se muestran los primeros ${shownTiles} productos. Escribe para acotar la búsqueda.`}
                  </p>
                ) : null}
              </>
            )}
          </ReadState>
        </section>
        <aside className="cart-panel" aria-label="Venta actual">
          <h2 className="cart-title">
            <ShoppingCart size={20} aria-hidden="true" /> Venta actual
          </h2>
          {/* Nothing of the sale can change while it is being charged. */}
          <fieldset className="cart-fields" disabled={processing}>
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
                      <span className="cart-line-quantity">
                        {formatQuantity(line.quantity, "")}
                      </span>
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
            {issuesDocuments ? (
              <Field label="Documento">
                <select
                  value={documentChoice}
                  onChange={(event) =>
                    setDocumentChoice(
                      Number(event.target.value) === facturaType ? facturaType : boletaType,
                    )
                  }
                >
                  <option value={boletaType}>Boleta</option>
                  <option value={facturaType}>Factura</option>
                </select>
              </Field>
            ) : null}
            <Field label={documentType === facturaType ? "Cliente" : "Cliente (opcional)"}>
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
            {facturaGap ? <p className="cart-warning">{facturaGap}</p> : null}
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
              {showCashDue ? (
                <>
                  <div>
                    <dt>Redondeo (Ley 20.956) </dt>
                    <dd>{formatMoney(rounding)}</dd>
                  </div>
                  <div className="sale-cash-due">
                    <dt>Total a pagar en efectivo </dt>
                    <dd>{formatMoney(cashDue)}</dd>
                  </div>
                </>
              ) : null}
            </dl>
            <div className="payments-head">
              <span className="field-label">Medios de pago</span>
              <button
                type="button"
                className="button-link"
                onClick={() => setSale(addPayment(sale))}
              >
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
              {`Asignado: ${formatMoney(assignedSum(sale.payments))} de ${formatMoney(totals.total + rounding)}`}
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
          </fieldset>
          <button
            type="button"
            className="button-primary charge-button"
            disabled={sale.cart.length === 0 || processing}
            onClick={() => void charge()}
          >
            {processing ? "Procesando…" : `Cobrar ${formatMoney(totals.total)}`}
          </button>
        </aside>
      </div>
    </>
  );
}

/**
 * The search's results, redrawn on every keystroke of a large catalogue. Tiles are kept by position
 * rather than by product, so a new result rewrites the texts of the tiles on screen instead of
 * replacing them, and a tile whose product did not change is not rendered again.
 */
const ProductTiles = memo(function ProductTiles(props: {
  products: readonly PosProduct[];
  disabled: boolean;
  onAdd: (product: PosProduct) => void;
}) {
  return (
    <div className="product-tiles">
      {props.products.map((product, position) => (
        <ProductTile
          key={position}
          product={product}
          disabled={props.disabled}
          onAdd={props.onAdd}
        />
      ))}
    </div>
  );
});

const ProductTile = memo(function ProductTile(props: {
  product: PosProduct;
  disabled: boolean;
  onAdd: (product: PosProduct) => void;
}) {
  const { product } = props;
  return (
    <button
      type="button"
      className="product-tile"
      disabled={props.disabled}
      onClick={() => props.onAdd(product)}
    >
      <strong>{product.product_name}</strong>
      <span className="product-tile-stock">
        {`${product.internal_code} · stock ${formatQuantity(product.quantity, "")}`}
      </span>
      <span className="product-tile-price">{formatMoney(product.sale_price)}</span>
    </button>
  );
});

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
        max={maxSaleAmount}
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
          max={maxSaleAmount}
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
