/*
 * Keeps the benchmark's input as compile-time data: a constant table whose rows tie a language's
 * name and file extension to a source template. Nothing here runs or allocates, since the rows are
 * views into string literals; replacing "@" and repeating a text are left to whoever reads the
 * table, and that reader needs a string of its own to hold the grown source. The table never
 * changes after compilation, so readers share it without locking and in any order, and no row
 * depends on another.
 */
#pragma once

// Small sources in ten widely used languages, written for the highlighting benchmark: each mixes the constructs its
// grammar spends time on (comments, strings with escapes and interpolation, generics, attributes, preprocessor
// lines, nested blocks). A large file is made by repeating one with "@" replaced by the repetition's number, so that
// identifiers and numbers differ from block to block.

#include <string_view>

namespace highlight_samples {

// A plain aggregate with no constructor, filled by position from the braces in the table below.
// The three members have the same type, so a row with two of them swapped still compiles, and one
// with a member left out gets an empty view in its place; keep the order language, extension,
// text. The views own nothing. Here they point at string literals, which live as long as the
// program, so a Sample can be copied cheaply and kept. One built from a temporary std::string
// would dangle as soon as that string is gone.
struct Sample {
    // The language's name in its usual spelling, with capitals and signs as in "C#" and "C++". It
    // therefore differs from the extension by more than letter case ("C#" beside "cs"), and
    // neither can be derived from the other. No two rows share a name, so it can tell results
    // apart.
    std::string_view language;
    // Lower case and without the leading dot, so a file name needs the dot added: "sample" + "." +
    // "py" gives "sample.py". The extensions are distinct as well; C and C++ are kept apart as "c"
    // and "cpp".
    std::string_view extension;
    // The template. The replacement has to be plain digits, because the mark stands both at the
    // end or in the middle of identifiers and alone as a number: with 7, `Cart@` becomes `Cart7`,
    // `ring_@_t` becomes `ring_7_t` and `MAX_ITEMS = @` becomes `MAX_ITEMS = 7`. The length of a
    // block follows the digits: 7 keeps it, 10 adds one byte for each mark replaced and 100 adds
    // two, so the size of a grown file is not text.size() times the repetitions. The result is
    // meant for a highlighter, not a compiler: the Go text, for one, repeats its package clause.
    std::string_view text;
};

// `inline` gives all translation units that include the header one shared array, and its length
// follows from the rows. Each raw string has its own delimiter because the texts contain `)"`, as
// in Python's `tags)"` and the C++ sample's inner raw string, which would end a plain `R"(` early.
// Everything between the delimiters is data: escapes stay as two characters, Go's tabs count, and
// reindenting or adding a comment there changes what is measured. Each text starts right after the
// parenthesis and ends with a newline, so repetitions start on their own line; PHP also closes
// with `?>`, so the next `<?php` opens anew.
inline constexpr Sample samples[] = {
    { "Python", "py", R"PY(# Inventory service, revision @.
import dataclasses
from typing import Iterable, Optional

@dataclasses.dataclass(frozen=True)
class Item@:
    """An item with a weight and tags."""
    name: str
    weight: float = 0.5
    tags: tuple[str, ...] = ()

    def label(self) -> str:
        return f"{self.name!r} ({self.weight:.2f} kg, {len(self.tags)} tags)"

def total_weight_@(items: Iterable[Item@], keep: Optional[callable] = None) -> float:
    total = 0.0
    for item in items:
        if keep is not None and not keep(item):
            continue
        total += item.weight * 2 + 0x1F  # running total
    pattern = r"^\d+\s*(kg|g)$"
    message = "done: %d items\n" % (len(list(items)),)
    return total if total > @ else -1.0

async def fetch_@(session, url: str) -> dict:
    async with session.get(url, timeout=10) as response:
        data = await response.json()
        return {key: value for key, value in data.items() if key != "id"}

)PY" },
    { "JavaScript", "js", R"JS(// Cart module, revision @.
import { formatPrice, Currency } from "./money.js";

export class Cart@ extends EventTarget {
  #items = new Map();
  static MAX_ITEMS = @;

  add(item, count = 1) {
    const current = this.#items.get(item.id) ?? { item, count: 0 };
    current.count += count;
    this.#items.set(item.id, current);
    this.dispatchEvent(new CustomEvent("change", { detail: { id: item.id } }));
    return this;
  }

  get total() {
    let sum = 0;
    for (const { item, count } of this.#items.values()) {
      sum += item.price * count; // cents
    }
    return sum;
  }

  describe() {
    const lines = [...this.#items.values()].map(({ item, count }) => `${count} x ${item.name}: ${formatPrice(item.price)}`);
    return lines.join("\n") || 'empty cart';
  }
}

export const isValidCode@ = (code) => /^[A-Z]{3}-\d{4}$/.test(code) && code !== "XXX-0000";
)JS" },
    { "TypeScript", "ts", R"TS(// Scheduler, revision @.
import type { Clock, Job } from "./types";

export interface Task@<T extends object = Record<string, unknown>> {
  readonly id: number;
  payload: T;
  runAt?: Date;
}

enum Priority@ { Low = 0, Normal = 1, High = 2 }

export class Scheduler@<T extends object> {
  private readonly queue: Array<Task@<T>> = [];
  constructor(private clock: Clock, private limit: number = @) {}

  schedule(task: Task@<T>, priority: Priority@ = Priority@.Normal): boolean {
    if (this.queue.length >= this.limit) {
      throw new Error(`queue full: ${this.queue.length} tasks`);
    }
    this.queue.push({ ...task, runAt: task.runAt ?? new Date(this.clock.now()) });
    return priority > Priority@.Low;
  }

  async drain(run: (job: Job<T>) => Promise<void>): Promise<number> {
    let done = 0;
    for (const task of this.queue.splice(0)) {
      await run(task as unknown as Job<T>);
      done++;
    }
    return done;
  }
}
)TS" },
    { "Java", "java", R"JAVA(// Ledger, revision @.
package org.example.ledger;

import java.util.*;
import java.util.stream.Collectors;

/** Keeps entries and sums them by account. */
public final class Ledger@ implements Comparable<Ledger@> {
    private static final int LIMIT = @;
    private final Map<String, List<Long>> entries = new HashMap<>();

    @Override
    public int compareTo(Ledger@ other) {
        return Integer.compare(entries.size(), other.entries.size());
    }

    public synchronized void add(String account, long cents) throws IllegalArgumentException {
        if (cents == 0L || account.isBlank()) {
            throw new IllegalArgumentException("empty entry for \"" + account + "\"");
        }
        entries.computeIfAbsent(account, key -> new ArrayList<>()).add(cents);
    }

    public Map<String, Long> totals() {
        return entries.entrySet().stream()
            .filter(e -> e.getValue().size() < LIMIT)
            .collect(Collectors.toMap(Map.Entry::getKey, e -> e.getValue().stream().mapToLong(Long::longValue).sum()));
    }

    @SuppressWarnings("unchecked")
    private <T extends Number> T first(List<T> values) { return values.isEmpty() ? null : values.get(0); }
}
)JAVA" },
    { "C#", "cs", R"CS(// Orders, revision @.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading.Tasks;

namespace Shop.Orders@
{
    /// <summary>An order line.</summary>
    public record Line(string Sku, int Quantity, decimal Price);

    [Serializable]
    public sealed class Order@ : IComparable<Order@>
    {
        private readonly List<Line> _lines = new();
        public Guid Id { get; } = Guid.NewGuid();
        public decimal Total => _lines.Sum(line => line.Quantity * line.Price);

        public int CompareTo(Order@? other) => other is null ? 1 : Total.CompareTo(other.Total);

        public async Task<bool> SubmitAsync(IProgress<int>? progress = null)
        {
            foreach (var (line, index) in _lines.Select((l, i) => (l, i)))
            {
                if (line.Quantity <= 0) throw new InvalidOperationException($"line {index}: bad quantity {line.Quantity}");
                progress?.Report(index * 100 / Math.Max(1, _lines.Count));
                await Task.Delay(@);
            }
            var note = @"C:\orders\" + Id.ToString("N");
            return _lines.Count > 0 && note.Length > 0;
        }
    }
}
)CS" },
    { "C", "c", R"C(/* Ring buffer, revision @. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#define RING_CAPACITY_@ (1u << 10)
#define RING_MASK(x) ((x) & (RING_CAPACITY_@ - 1))

typedef struct ring_@ {
    uint8_t data[RING_CAPACITY_@];
    size_t head, tail;
    const char *name;
} ring_@_t;

static inline size_t ring_@_size(const ring_@_t *ring) { return ring->head - ring->tail; }

int ring_@_push(ring_@_t *ring, const void *bytes, size_t count)
{
    const uint8_t *source = (const uint8_t *)bytes;
    if (count > RING_CAPACITY_@ - ring_@_size(ring)) {
        fprintf(stderr, "%s: no room for %zu bytes\n", ring->name, count);
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        ring->data[RING_MASK(ring->head++)] = source[i]; // wraps around
    }
#if defined(RING_DEBUG)
    printf("pushed %zu, size %zu, flag 0x%02X\n", count, ring_@_size(ring), 0xFFu);
#endif
    return (int)count;
}

)C" },
    { "C++", "cpp", R"CPP(// Cache, revision @.
#include <chrono>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>

namespace cache@ {

template<typename Key, typename Value, std::size_t Capacity = @>
class LruCache {
public:
    using Clock = std::chrono::steady_clock;

    [[nodiscard]] std::optional<Value> get(Key const& key)
    {
        auto const found = m_index.find(key);
        if (found == m_index.end())
            return std::nullopt;
        m_order.splice(m_order.begin(), m_order, found->second); // most recent first
        return found->second->second;
    }

    void put(Key key, Value value)
    {
        if (auto found = m_index.find(key); found != m_index.end()) {
            found->second->second = std::move(value);
            return;
        }
        if (m_order.size() >= Capacity) {
            m_index.erase(m_order.back().first);
            m_order.pop_back();
        }
        m_order.emplace_front(std::move(key), std::move(value));
        m_index[m_order.front().first] = m_order.begin();
    }

private:
    std::list<std::pair<Key, Value>> m_order;
    std::unordered_map<Key, typename std::list<std::pair<Key, Value>>::iterator> m_index;
    static constexpr auto label = R"(lru "cache")";
};

} // namespace cache@
)CPP" },
    { "Go", "go", R"GO(// Package queue@ holds a bounded work queue.
package queue@

import (
	"context"
	"errors"
	"fmt"
	"sync"
)

var ErrFull@ = errors.New("queue is full")

type Job struct {
	ID      int    `json:"id"`
	Payload []byte `json:"payload,omitempty"`
}

type Queue struct {
	mu    sync.Mutex
	jobs  chan Job
	limit int
}

func New(limit int) *Queue {
	return &Queue{jobs: make(chan Job, limit), limit: limit + @}
}

func (q *Queue) Push(ctx context.Context, job Job) error {
	select {
	case q.jobs <- job:
		return nil
	case <-ctx.Done():
		return fmt.Errorf("push %d: %w", job.ID, ctx.Err())
	default:
		return ErrFull@
	}
}

)GO" },
    { "Rust", "rs", R"RS(/// Sums the weights of the items that pass `keep` (revision @).
#[derive(Debug, Clone, PartialEq)]
pub struct Item@<'a> { name: &'a str, weight: u64, tags: Vec<String> }

impl<'a> Item@<'a> {
    pub fn total<F: Fn(&Item@) -> bool>(items: &[Item@], keep: F) -> u64 {
        let mut sum = 0u64; // running total
        for item in items.iter().filter(|i| keep(i)) {
            sum += item.weight * 2 + 0x1F;
        }
        let text = format!("{} items, \"{}\" total\n", items.len(), sum);
        let raw = r#"a "raw" string"#;
        println!("{text}{raw}");
        sum
    }
}

pub enum Shape@ { Circle { radius: f64 }, Square(f64), Empty }

impl Shape@ {
    pub fn area(&self) -> Option<f64> {
        match *self {
            Shape@::Circle { radius } if radius > 0.0 => Some(std::f64::consts::PI * radius * radius),
            Shape@::Square(side) => Some(side * side),
            _ => None,
        }
    }
}

)RS" },
    { "PHP", "php", R"PHP(<?php
// Invoices, revision @.
declare(strict_types=1);

namespace App\Billing@;

use DateTimeImmutable;
use InvalidArgumentException;

final class Invoice@ implements \JsonSerializable
{
    private array $lines = [];

    public function __construct(private readonly string $customer, private int $limit = @) {}

    public function add(string $sku, int $quantity, float $price): static
    {
        if ($quantity <= 0) {
            throw new InvalidArgumentException("bad quantity {$quantity} for $sku");
        }
        $this->lines[] = ['sku' => $sku, 'quantity' => $quantity, 'price' => $price];
        return $this;
    }

    public function total(): float
    {
        return array_sum(array_map(fn(array $line): float => $line['quantity'] * $line['price'], $this->lines));
    }

    public function jsonSerialize(): mixed
    {
        $date = (new DateTimeImmutable())->format('Y-m-d');
        return ['customer' => $this->customer, 'date' => $date, 'total' => $this->total()];
    }
}
?>
)PHP" },
};

} // namespace highlight_samples
