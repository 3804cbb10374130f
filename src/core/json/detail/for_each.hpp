/*
 * Turns a list of 1 to 48 macro arguments into one call of a caller-supplied macro per argument,
 * entirely in the preprocessor. The entry point counts the list, pastes that count onto a name
 * prefix to choose the numbered macro of matching length, and hands it the list. That macro
 * handles the first member and passes the rest to the one numbered one lower, down to 1, so
 * members come out in the order given. The count, the pasted names and the chain have to cover the
 * same range.
 */
#pragma once
// Generated argument-walking macros: apply M(fixed, member) to each member, comma-separated.
#define MQ_JSON_DETAIL_NARG(...)                                                                   \
  MQ_JSON_DETAIL_NARG_(__VA_ARGS__, 48, 47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34,    \
                       33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, \
                       14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1)
// Picks out its 49th argument. The members push the countdown to the right, so the number landing
// in that slot is how many there are: with three members, they take the first three slots, 48 down
// to 4 fill the next 45, and `n` is 3. An empty list still counts as one, since it is passed as a
// single empty argument. With 49 members `n` would be the last member itself, not a number.
#define MQ_JSON_DETAIL_NARG_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15,     \
                             _16, _17, _18, _19, _20, _21, _22, _23, _24, _25, _26, _27, _28, _29, \
                             _30, _31, _32, _33, _34, _35, _36, _37, _38, _39, _40, _41, _42, _43, \
                             _44, _45, _46, _47, _48, n, ...)                                      \
  n
// The extra level lets the arguments expand before they are joined: operands of `##` are taken as
// written, so pasting directly would glue on the text of the counting call instead of its result.
#define MQ_JSON_DETAIL_CAT(a, b) MQ_JSON_DETAIL_CAT_(a, b)
#define MQ_JSON_DETAIL_CAT_(a, b) a##b
// With members `x, y` the count is 2, the pasted name ends in `_2`, and the result is `M(F, x),
// M(F, y)`. `M` must not use this macro itself: its calls are expanded while this one is still
// being expanded, and the preprocessor leaves such an inner use untouched.
#define MQ_JSON_DETAIL_EACH(M, F, ...) \
  MQ_JSON_DETAIL_CAT(MQ_JSON_DETAIL_EACH_, MQ_JSON_DETAIL_NARG(__VA_ARGS__))(M, F, __VA_ARGS__)
// Ends the chain, with no comma after the last call, so the result fits straight into an argument
// list or braced initialiser.
#define MQ_JSON_DETAIL_EACH_1(M, F, a) M(F, a)
// Separate numbered names stand in for recursion, which a macro cannot do: its own name is not
// expanded again inside its expansion.
#define MQ_JSON_DETAIL_EACH_2(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_1(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_3(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_2(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_4(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_3(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_5(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_4(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_6(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_5(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_7(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_6(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_8(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_7(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_9(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_8(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_10(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_9(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_11(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_10(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_12(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_11(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_13(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_12(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_14(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_13(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_15(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_14(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_16(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_15(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_17(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_16(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_18(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_17(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_19(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_18(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_20(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_19(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_21(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_20(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_22(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_21(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_23(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_22(M, F, __VA_ARGS__)
// A list may enter the chain at any number: 24 members start here and leave 23 for the next.
// Skipping a number would leave one member too many for the end of the chain, which accepts
// exactly one.
#define MQ_JSON_DETAIL_EACH_24(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_23(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_25(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_24(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_26(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_25(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_27(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_26(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_28(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_27(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_29(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_28(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_30(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_29(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_31(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_30(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_32(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_31(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_33(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_32(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_34(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_33(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_35(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_34(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_36(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_35(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_37(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_36(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_38(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_37(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_39(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_38(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_40(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_39(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_41(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_40(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_42(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_41(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_43(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_42(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_44(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_43(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_45(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_44(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_46(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_45(M, F, __VA_ARGS__)
#define MQ_JSON_DETAIL_EACH_47(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_46(M, F, __VA_ARGS__)
// The longest list accepted. Raising the limit takes a further macro here, a further numbered
// parameter before `n`, and a higher start for the countdown, all by the same amount.
#define MQ_JSON_DETAIL_EACH_48(M, F, a, ...) M(F, a), MQ_JSON_DETAIL_EACH_47(M, F, __VA_ARGS__)
