#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Source texts of a given length for the editor's benchmarks.
namespace qel::bench {

using namespace Qt::StringLiterals;

// One block of a Flutter screen: imports, a widget class, comments, strings with
// interpolation, numbers, annotations and calls. %1 keeps the blocks apart.
inline const QString kDartBlock = uR"src(import 'package:flutter/material.dart';
import 'package:app/models/item_%1.dart' show Item%1, ItemState;

/// Shows the list of items for section %1.
class ItemList%1 extends StatefulWidget {
  const ItemList%1({super.key, required this.items, this.limit = 25});

  final List<Item%1> items;
  final int limit;

  @override
  State<ItemList%1> createState() => _ItemList%1State();
}

class _ItemList%1State extends State<ItemList%1> {
  double _offset = 0.5e-3;
  late final ScrollController _controller = ScrollController();

  @override
  Widget build(BuildContext context) {
    // Keep the header pinned while the list scrolls.
    final title = 'Items of section %1 (${widget.items.length})';
    return ListView.builder(
      controller: _controller,
      itemCount: widget.items.length > widget.limit ? widget.limit : widget.items.length,
      itemBuilder: (context, index) => ListTile(
        title: Text(widget.items[index].name, style: const TextStyle(fontSize: 14.0, color: Color(0xFF1E88E5))),
        subtitle: Text("$title \u2014 #$index"),
        onTap: () async { await _open(widget.items[index]); },
      ),
    );
  }

  /* Opens the detail page and waits for it to close. */
  Future<void> _open(Item%1 item) async {
    if (!mounted) return;
    await Navigator.of(context).pushNamed('/items/%1', arguments: item.id);
  }
}
)src"_s;

// One block of a Next.js module: imports, types, a component with JSX-free logic, template
// strings, regular expressions in strings, numbers and comments.
inline const QString kTypeScriptBlock = uR"src(import { useEffect, useState } from "react";
import type { Order%1, Customer } from "@/lib/types";

/** Totals of section %1, recomputed when the orders change. */
export interface Summary%1 {
  readonly count: number;
  total: number;
  currency?: string;
}

const TAX_RATE_%1 = 0.19;
const MAX_ITEMS_%1 = 250;

export async function loadOrders%1(customer: Customer, signal?: AbortSignal): Promise<Order%1[]> {
  // The service pages its results; ask for the first page only.
  const response = await fetch(`/api/orders/${customer.id}?page=1&limit=${MAX_ITEMS_%1}`, { signal });
  if (!response.ok) {
    throw new Error(`Loading orders failed: ${response.status}`);
  }
  return (await response.json()) as Order%1[];
}

export function summarise%1(orders: Order%1[]): Summary%1 {
  let total = 0;
  for (const order of orders) {
    total += order.amount * (1 + TAX_RATE_%1);
  }
  /* Round to cents so the table and the export agree. */
  return { count: orders.length, total: Math.round(total * 100) / 100, currency: 'EUR' };
}

export class OrderCache%1 {
  private readonly entries = new Map<string, Order%1>();

  get(id: string): Order%1 | undefined {
    return this.entries.get(id) ?? undefined;
  }

  set(order: Order%1): void {
    if (this.entries.size >= MAX_ITEMS_%1) this.entries.clear();
    this.entries.set(order.id, order);
  }
}
)src"_s;

inline QString sourceOfLines(const QString &block, qsizetype lineCount)
{
    QStringList lines;
    lines.reserve(lineCount);
    for (int section = 0; lines.size() < lineCount; ++section)
        lines.append(block.arg(section).split(u'\n'));
    lines.resize(lineCount);
    return lines.join(u'\n');
}

// The large file of the editor's benchmarks: 20,000 lines of Flutter screens, made once.
inline constexpr qsizetype kLargeFileLines = 20000;

inline const QString &largeDartFile()
{
    static const QString text = sourceOfLines(kDartBlock, kLargeFileLines);
    return text;
}

// Texts of one line of exactly that length, as files built for machines hold them.

// The TypeScript module, sections after sections, with its line comments gone and every run of
// white space one space, as a bundler writes it.
inline QString minifiedBundle(qsizetype length)
{
    static const QRegularExpression lineComment(u"//[^\n]*"_s);
    QString bundle;
    bundle.reserve(length + kTypeScriptBlock.size());
    for (int section = 0; bundle.size() < length; ++section)
        bundle += QString(kTypeScriptBlock.arg(section)).remove(lineComment).simplified() + u' ';
    return bundle.left(length);
}

// An array of records without a line end.
inline QString oneLineJson(qsizetype length)
{
    QString json = u"["_s;
    json.reserve(length + 128);
    for (int id = 0; json.size() < length; ++id)
        json += uR"({"id":%1,"name":"Item %1","tags":["new","sale"],"price":%2,"inStock":true},)"_s.arg(id).arg(id % 97
                                                                                                                + 0.99);
    return json.left(length);
}

// A style rule whose image is a data URI: base64 of random bytes, nowhere a space to break at.
inline QString dataUriStyle(qsizetype length)
{
    const QString head = u".logo{background-image:url(\"data:image/png;base64,"_s;
    const QString tail = u"\")}"_s;
    QByteArray bytes(length, Qt::Uninitialized);
    QRandomGenerator random(61);
    for (char &byte : bytes)
        byte = char(random.bounded(256));
    return head + QString::fromLatin1(bytes.toBase64()).left(length - head.size() - tail.size()) + tail;
}

} // namespace qel::bench
