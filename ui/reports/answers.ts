// The shape of the business report, checked where it enters the interface.
import * as v from "valibot";
import { firstRowOf, numeric, rowsOf } from "../shared/answers.ts";

const reportRecord = v.object({
  summary: v.object({
    revenue: numeric,
    cogs: numeric,
    gross_profit: numeric,
    expenses: numeric,
    estimated_result: numeric,
    sales_count: numeric,
  }),
  products: rowsOf(
    v.object({
      name: v.string(),
      units: numeric,
      revenue: numeric,
      cost: numeric,
      gross_profit: numeric,
    }),
  ),
  payments: rowsOf(
    v.object({
      method: v.string(),
      count: numeric,
      amount: numeric,
      refunded: numeric,
      net: numeric,
    }),
  ),
  /** The cash rounding of the period (sales less cash refunds), inside the cash row's net. */
  cash_rounding: numeric,
  inventory: rowsOf(
    v.object({
      code: v.string(),
      name: v.string(),
      quantity: numeric,
      minimum_stock: numeric,
      status: v.string(),
      value: numeric,
    }),
  ),
});

export const businessReportAnswer = firstRowOf(reportRecord);

export type BusinessReport = v.InferOutput<typeof reportRecord>;
