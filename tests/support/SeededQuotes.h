#pragma once
// Stored quotes for the paged tables' tests and benchmarks, written by SQL into a database of the
// test cluster: `count` quotes "PQ00001" (the newest, the others a minute older each) to
// "PQ<count>", five digits, all of one contact of one company and on one RFQ; the newest has
// `lines` lines "PQ-LINE-1" ... (order 1 ..., price 10 times the number). Their keys are 500001
// to 500000 + count, the quotes' as their commits'.
#include <QString>

namespace vxtest {

void seed_quotes(const QString& database, int count = 10000, int lines = 0);

} // namespace vxtest
