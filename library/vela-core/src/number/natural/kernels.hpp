#pragma once

// The innermost loops of base 2^64 in x86-64 assembly: sums and differences on one carry chain of adc or sbb, four
// limbs a round (the few limbs below a multiple of four go through the portable loops of the caller), and the products
// by one limb with mulx, whose flags stay untouched, so that the high halves ride the carry flag (adcx) while the limbs
// already in place ride the overflow flag (adox). Products need BMI2 and ADX, which the processor is asked for once;
// without them, and on other processors, the portable loops do all the work. Every operand that the assembly changes
// is an early clobber: it changes before the last input is read, so an input that holds the same value (a count of
// zero the compiler knows, say) must not be given its register.

#include <vela_core/number/natural.hpp>

#include <cassert>
#include <cstddef>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

namespace vela_core::number::natural::kernels {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

inline constexpr bool available = true;

// Whether this processor has mulx (BMI2: bit 8 of leaf 7's ebx), adcx and adox (ADX: bit 19).
inline bool const has_mulx_adx = [] {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    return (ebx & (1U << 8)) != 0 && (ebx & (1U << 19)) != 0;
}();

// Whether this processor has the 512-bit vectors with 64-bit lanes that the transforms' butterflies take (AVX-512F:
// bit 16 of leaf 7's ebx; DQ, for the low products of 64-bit lanes: bit 17) and the system saves their registers
// (xgetbv: the vector, upper and mask state, bits 1, 2 and 5 to 7 of XCR0, once leaf 1's ecx names OSXSAVE, bit 27).
inline bool const has_avx512 = [] {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & (1U << 27)) == 0)
        return false;
    unsigned low = 0;
    unsigned high = 0;
    asm("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 0xe6U) != 0xe6U)
        return false;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return false;
    return (ebx & (1U << 16)) != 0 && (ebx & (1U << 17)) != 0;
}();

// r[0, 4 blocks) = a + b + carry (0 or 1); returns the carry out. blocks >= 1.
inline Limb add_blocks(Limb* r, Limb const* a, Limb const* b, std::size_t blocks, Limb carry)
{
    asm volatile("bt $0, %[carry]\n\t"
                 "1:\n\t"
                 "mov (%[a]), %%r8\n\t"
                 "mov 8(%[a]), %%r9\n\t"
                 "mov 16(%[a]), %%r10\n\t"
                 "mov 24(%[a]), %%r11\n\t"
                 "adc (%[b]), %%r8\n\t"
                 "adc 8(%[b]), %%r9\n\t"
                 "adc 16(%[b]), %%r10\n\t"
                 "adc 24(%[b]), %%r11\n\t"
                 "mov %%r8, (%[r])\n\t"
                 "mov %%r9, 8(%[r])\n\t"
                 "mov %%r10, 16(%[r])\n\t"
                 "mov %%r11, 24(%[r])\n\t"
                 "lea 32(%[a]), %[a]\n\t"
                 "lea 32(%[b]), %[b]\n\t"
                 "lea 32(%[r]), %[r]\n\t"
                 "dec %[blocks]\n\t" // dec leaves the carry flag alone
                 "jnz 1b\n\t"
                 "mov $0, %k[carry]\n\t"
                 "adc $0, %k[carry]"
                 : [r] "+&r"(r), [a] "+&r"(a), [b] "+&r"(b), [blocks] "+&r"(blocks), [carry] "+&r"(carry)
                 :
                 : "r8", "r9", "r10", "r11", "cc", "memory");
    return carry;
}

// r[0, 4 blocks) = a - b - borrow (0 or 1); returns the borrow out. blocks >= 1.
inline Limb sub_blocks(Limb* r, Limb const* a, Limb const* b, std::size_t blocks, Limb borrow)
{
    asm volatile("bt $0, %[borrow]\n\t"
                 "1:\n\t"
                 "mov (%[a]), %%r8\n\t"
                 "mov 8(%[a]), %%r9\n\t"
                 "mov 16(%[a]), %%r10\n\t"
                 "mov 24(%[a]), %%r11\n\t"
                 "sbb (%[b]), %%r8\n\t"
                 "sbb 8(%[b]), %%r9\n\t"
                 "sbb 16(%[b]), %%r10\n\t"
                 "sbb 24(%[b]), %%r11\n\t"
                 "mov %%r8, (%[r])\n\t"
                 "mov %%r9, 8(%[r])\n\t"
                 "mov %%r10, 16(%[r])\n\t"
                 "mov %%r11, 24(%[r])\n\t"
                 "lea 32(%[a]), %[a]\n\t"
                 "lea 32(%[b]), %[b]\n\t"
                 "lea 32(%[r]), %[r]\n\t"
                 "dec %[blocks]\n\t"
                 "jnz 1b\n\t"
                 "mov $0, %k[borrow]\n\t"
                 "adc $0, %k[borrow]"
                 : [r] "+&r"(r), [a] "+&r"(a), [b] "+&r"(b), [blocks] "+&r"(blocks), [borrow] "+&r"(borrow)
                 :
                 : "r8", "r9", "r10", "r11", "cc", "memory");
    return borrow;
}

// r[0, n) = a * factor + carry (any limb); returns the carry limb. r may be a. n >= 1; needs has_mulx_adx. The limbs
// below a multiple of four go one at a time, the rest four at a time; each loop counts rcx up to zero with lea and ends
// on jrcxz, neither of which touches the carry flags.
inline Limb mul_1(Limb* r, Limb const* a, std::size_t n, Limb factor, Limb carry)
{
    std::size_t count = -(n % 4);
    std::size_t const blocks = -(n / 4);
    asm volatile("xor %%r11d, %%r11d\n\t"
                 "jrcxz 2f\n"
                 "1:\n\t"
                 "mulx (%[a]), %%r8, %%r9\n\t"
                 "adc %[carry], %%r8\n\t"
                 "mov %%r9, %[carry]\n\t"
                 "mov %%r8, (%[r])\n\t"
                 "lea 8(%[a]), %[a]\n\t"
                 "lea 8(%[r]), %[r]\n\t"
                 "lea 1(%[count]), %[count]\n\t"
                 "jrcxz 2f\n\t"
                 "jmp 1b\n"
                 "2:\n\t"
                 "mov %[blocks], %[count]\n\t"
                 "jrcxz 4f\n"
                 "3:\n\t"
                 "mulx (%[a]), %%r8, %%r9\n\t"
                 "adc %[carry], %%r8\n\t"
                 "mulx 8(%[a]), %%r10, %[carry]\n\t"
                 "adc %%r9, %%r10\n\t"
                 "mov %%r8, (%[r])\n\t"
                 "mov %%r10, 8(%[r])\n\t"
                 "mulx 16(%[a]), %%r8, %%r9\n\t"
                 "adc %[carry], %%r8\n\t"
                 "mulx 24(%[a]), %%r10, %[carry]\n\t"
                 "adc %%r9, %%r10\n\t"
                 "mov %%r8, 16(%[r])\n\t"
                 "mov %%r10, 24(%[r])\n\t"
                 "lea 32(%[a]), %[a]\n\t"
                 "lea 32(%[r]), %[r]\n\t"
                 "lea 1(%[count]), %[count]\n\t"
                 "jrcxz 4f\n\t"
                 "jmp 3b\n"
                 "4:\n\t"
                 "adc %%r11, %[carry]"
                 : [r] "+&r"(r), [a] "+&r"(a), [count] "+&c"(count), [carry] "+&r"(carry)
                 : "d"(factor), [blocks] "r"(blocks)
                 : "r8", "r9", "r10", "r11", "cc", "memory");
    return carry;
}

// r[0, n) += a * factor + carry (any limb); returns the carry limb. r must not overlap a. n >= 1; needs has_mulx_adx.
// The high halves ride the carry flag, the limbs of r the overflow flag. The limbs below a multiple of four go one at
// a time, then four limbs once when the count of fours is odd, the rest eight at a time: the rows of the schoolbook
// square and product are short, and eight limbs a round halve the loop's own instructions and branches per limb (1 to
// 3 per cent off squares from 32 to 1024 limbs against four a round). jrcxz reaches only 127 bytes, so the loop over
// eights is entered and left through near jumps.
inline Limb addmul_1(Limb* r, Limb const* a, std::size_t n, Limb factor, Limb carry)
{
    std::size_t count = -(n % 4);
    std::size_t const four = -((n / 4) % 2);
    std::size_t const eights = -(n / 8);
    asm volatile("xor %%r11d, %%r11d\n\t" // clears the carry and the overflow flag
                 "jrcxz 2f\n"
                 "1:\n\t"
                 "mulx (%[a]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox (%[r]), %%r8\n\t"
                 "mov %%r9, %[carry]\n\t"
                 "mov %%r8, (%[r])\n\t"
                 "lea 8(%[a]), %[a]\n\t"
                 "lea 8(%[r]), %[r]\n\t"
                 "lea 1(%[count]), %[count]\n\t"
                 "jrcxz 2f\n\t"
                 "jmp 1b\n"
                 "2:\n\t"
                 "mov %[four], %[count]\n\t"
                 "jrcxz 5f\n\t"
                 "mulx (%[a]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox (%[r]), %%r8\n\t"
                 "mov %%r8, (%[r])\n\t"
                 "mulx 8(%[a]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 8(%[r]), %%r10\n\t"
                 "mov %%r10, 8(%[r])\n\t"
                 "mulx 16(%[a]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox 16(%[r]), %%r8\n\t"
                 "mov %%r8, 16(%[r])\n\t"
                 "mulx 24(%[a]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 24(%[r]), %%r10\n\t"
                 "mov %%r10, 24(%[r])\n\t"
                 "lea 32(%[a]), %[a]\n\t"
                 "lea 32(%[r]), %[r]\n"
                 "5:\n\t"
                 "mov %[eights], %[count]\n\t"
                 "jrcxz 6f\n\t"
                 "jmp 3f\n"
                 "6:\n\t"
                 "jmp 4f\n"
                 "3:\n\t"
                 "mulx (%[a]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox (%[r]), %%r8\n\t"
                 "mov %%r8, (%[r])\n\t"
                 "mulx 8(%[a]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 8(%[r]), %%r10\n\t"
                 "mov %%r10, 8(%[r])\n\t"
                 "mulx 16(%[a]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox 16(%[r]), %%r8\n\t"
                 "mov %%r8, 16(%[r])\n\t"
                 "mulx 24(%[a]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 24(%[r]), %%r10\n\t"
                 "mov %%r10, 24(%[r])\n\t"
                 "mulx 32(%[a]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox 32(%[r]), %%r8\n\t"
                 "mov %%r8, 32(%[r])\n\t"
                 "mulx 40(%[a]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 40(%[r]), %%r10\n\t"
                 "mov %%r10, 40(%[r])\n\t"
                 "mulx 48(%[a]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox 48(%[r]), %%r8\n\t"
                 "mov %%r8, 48(%[r])\n\t"
                 "mulx 56(%[a]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 56(%[r]), %%r10\n\t"
                 "mov %%r10, 56(%[r])\n\t"
                 "lea 64(%[a]), %[a]\n\t"
                 "lea 64(%[r]), %[r]\n\t"
                 "lea 1(%[count]), %[count]\n\t"
                 "jrcxz 4f\n\t"
                 "jmp 3b\n"
                 "4:\n\t"
                 "adcx %%r11, %[carry]\n\t"
                 "adox %%r11, %[carry]"
                 : [r] "+&r"(r), [a] "+&r"(a), [count] "+&c"(count), [carry] "+&r"(carry)
                 : "d"(factor), [four] "r"(four), [eights] "r"(eights)
                 : "r8", "r9", "r10", "r11", "cc", "memory");
    return carry;
}

// r[0, n) = a * factor + b; returns the carry limb. r may be a or b: each limb of both is read before that limb of r
// is written. n >= 1; needs has_mulx_adx. As addmul_1, with the limbs of b on the overflow flag.
inline Limb mul_add_1(Limb* r, Limb const* a, Limb const* b, std::size_t n, Limb factor)
{
    std::size_t count = -(n % 4);
    std::size_t const blocks = -(n / 4);
    Limb carry = 0;
    asm volatile("xor %%r11d, %%r11d\n\t" // clears the carry and the overflow flag
                 "jrcxz 2f\n"
                 "1:\n\t"
                 "mulx (%[a]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox (%[b]), %%r8\n\t"
                 "mov %%r9, %[carry]\n\t"
                 "mov %%r8, (%[r])\n\t"
                 "lea 8(%[a]), %[a]\n\t"
                 "lea 8(%[b]), %[b]\n\t"
                 "lea 8(%[r]), %[r]\n\t"
                 "lea 1(%[count]), %[count]\n\t"
                 "jrcxz 2f\n\t"
                 "jmp 1b\n"
                 "2:\n\t"
                 "mov %[blocks], %[count]\n\t"
                 "jrcxz 4f\n"
                 "3:\n\t"
                 "mulx (%[a]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox (%[b]), %%r8\n\t"
                 "mulx 8(%[a]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 8(%[b]), %%r10\n\t"
                 "mov %%r8, (%[r])\n\t"
                 "mov %%r10, 8(%[r])\n\t"
                 "mulx 16(%[a]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox 16(%[b]), %%r8\n\t"
                 "mulx 24(%[a]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 24(%[b]), %%r10\n\t"
                 "mov %%r8, 16(%[r])\n\t"
                 "mov %%r10, 24(%[r])\n\t"
                 "lea 32(%[a]), %[a]\n\t"
                 "lea 32(%[b]), %[b]\n\t"
                 "lea 32(%[r]), %[r]\n\t"
                 "lea 1(%[count]), %[count]\n\t"
                 "jrcxz 4f\n\t"
                 "jmp 3b\n"
                 "4:\n\t"
                 "adcx %%r11, %[carry]\n\t"
                 "adox %%r11, %[carry]"
                 : [r] "+&r"(r), [a] "+&r"(a), [b] "+&r"(b), [count] "+&c"(count), [carry] "+&r"(carry)
                 : "d"(factor), [blocks] "r"(blocks)
                 : "r8", "r9", "r10", "r11", "cc", "memory");
    return carry;
}

// For each j below rows: r[j, j + m) += a[0, m) * b[j], and r[j + m] = the carry out, which the next row then adds
// to: the rows of the schoolbook product after its first, in one loop, so that no row pays for a call's setup, a
// reload of what the compiler keeps on the stack or a look at has_mulx_adx (a row of 12 to 24 limbs has only as many
// products to share those costs). m is a multiple of four, at least 8; r must not overlap a or b. rows >= 1; needs
// has_mulx_adx. Each row as addmul_1: a block of four limbs first when m / 4 is odd, then eight limbs a round; the
// comparison that chooses the block also clears the flags.
inline void addmul_rows(Limb* r, Limb const* a, std::size_t m, Limb const* b, std::size_t rows)
{
    assert(m >= 8 && m % 4 == 0 && rows >= 1 && "rows of whole blocks, at least one of eight limbs");
    std::size_t const eights = -(m / 8);
    std::size_t const four = (m / 4) % 2;
    Limb* rp = nullptr;
    Limb const* ap = nullptr;
    Limb carry = 0;
    asm volatile("xor %%r11d, %%r11d\n"
                 "1:\n\t"
                 "mov (%[b]), %%rdx\n\t"
                 "mov %[r], %[rp]\n\t"
                 "mov %[a], %[ap]\n\t"
                 "mov %[eights], %%rcx\n\t"
                 "mov $0, %k[carry]\n\t"
                 "cmpq $0, %[four]\n\t" // clears the carry and the overflow flag
                 "jz 2f\n\t"
                 "mulx (%[ap]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox (%[rp]), %%r8\n\t"
                 "mov %%r8, (%[rp])\n\t"
                 "mulx 8(%[ap]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 8(%[rp]), %%r10\n\t"
                 "mov %%r10, 8(%[rp])\n\t"
                 "mulx 16(%[ap]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox 16(%[rp]), %%r8\n\t"
                 "mov %%r8, 16(%[rp])\n\t"
                 "mulx 24(%[ap]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 24(%[rp]), %%r10\n\t"
                 "mov %%r10, 24(%[rp])\n\t"
                 "lea 32(%[ap]), %[ap]\n\t"
                 "lea 32(%[rp]), %[rp]\n"
                 "2:\n\t"
                 "mulx (%[ap]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox (%[rp]), %%r8\n\t"
                 "mov %%r8, (%[rp])\n\t"
                 "mulx 8(%[ap]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 8(%[rp]), %%r10\n\t"
                 "mov %%r10, 8(%[rp])\n\t"
                 "mulx 16(%[ap]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox 16(%[rp]), %%r8\n\t"
                 "mov %%r8, 16(%[rp])\n\t"
                 "mulx 24(%[ap]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 24(%[rp]), %%r10\n\t"
                 "mov %%r10, 24(%[rp])\n\t"
                 "mulx 32(%[ap]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox 32(%[rp]), %%r8\n\t"
                 "mov %%r8, 32(%[rp])\n\t"
                 "mulx 40(%[ap]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 40(%[rp]), %%r10\n\t"
                 "mov %%r10, 40(%[rp])\n\t"
                 "mulx 48(%[ap]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "adox 48(%[rp]), %%r8\n\t"
                 "mov %%r8, 48(%[rp])\n\t"
                 "mulx 56(%[ap]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "adox 56(%[rp]), %%r10\n\t"
                 "mov %%r10, 56(%[rp])\n\t"
                 "lea 64(%[ap]), %[ap]\n\t"
                 "lea 64(%[rp]), %[rp]\n\t"
                 "lea 1(%%rcx), %%rcx\n\t"
                 "jrcxz 3f\n\t"
                 "jmp 2b\n"
                 "3:\n\t"
                 "adcx %%r11, %[carry]\n\t"
                 "adox %%r11, %[carry]\n\t"
                 "mov %[carry], (%[rp])\n\t" // r[j + m], where the next row starts adding
                 "lea 8(%[r]), %[r]\n\t"
                 "lea 8(%[b]), %[b]\n\t"
                 "dec %[rows]\n\t"
                 "jnz 1b"
                 : [r] "+&r"(r), [b] "+&r"(b), [rows] "+&r"(rows), [rp] "=&r"(rp), [ap] "=&r"(ap), [carry] "=&r"(carry)
                 : [a] "r"(a), [eights] "m"(eights), [four] "m"(four)
                 : "rcx", "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
}

// r[0, n) -= a * factor; returns the limb to subtract from r[n] (the top of the product and the borrow out). r must
// not overlap a. n >= 1; needs has_mulx_adx. As addmul_1, with the limbs of the product subtracted on the overflow flag
// as additions of their complements: the flag set means no borrow.
inline Limb submul_1(Limb* r, Limb const* a, std::size_t n, Limb factor)
{
    std::size_t count = -(n % 4);
    std::size_t const blocks = -(n / 4);
    Limb carry = 0;
    asm volatile("xor %%r11d, %%r11d\n\t" // clears the carry and the overflow flag
                 "mov $-1, %%r8\n\t"
                 "mov $1, %%r9\n\t"
                 "adox %%r8, %%r9\n\t" // 1 + 2^64 - 1 sets the overflow flag
                 "jrcxz 2f\n"
                 "1:\n\t"
                 "mulx (%[a]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "not %%r8\n\t"
                 "adox (%[r]), %%r8\n\t"
                 "mov %%r9, %[carry]\n\t"
                 "mov %%r8, (%[r])\n\t"
                 "lea 8(%[a]), %[a]\n\t"
                 "lea 8(%[r]), %[r]\n\t"
                 "lea 1(%[count]), %[count]\n\t"
                 "jrcxz 2f\n\t"
                 "jmp 1b\n"
                 "2:\n\t"
                 "mov %[blocks], %[count]\n\t"
                 "jrcxz 4f\n"
                 "3:\n\t"
                 "mulx (%[a]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "not %%r8\n\t"
                 "adox (%[r]), %%r8\n\t"
                 "mov %%r8, (%[r])\n\t"
                 "mulx 8(%[a]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "not %%r10\n\t"
                 "adox 8(%[r]), %%r10\n\t"
                 "mov %%r10, 8(%[r])\n\t"
                 "mulx 16(%[a]), %%r8, %%r9\n\t"
                 "adcx %[carry], %%r8\n\t"
                 "not %%r8\n\t"
                 "adox 16(%[r]), %%r8\n\t"
                 "mov %%r8, 16(%[r])\n\t"
                 "mulx 24(%[a]), %%r10, %[carry]\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "not %%r10\n\t"
                 "adox 24(%[r]), %%r10\n\t"
                 "mov %%r10, 24(%[r])\n\t"
                 "lea 32(%[a]), %[a]\n\t"
                 "lea 32(%[r]), %[r]\n\t"
                 "lea 1(%[count]), %[count]\n\t"
                 "jrcxz 4f\n\t"
                 "jmp 3b\n"
                 "4:\n\t"
                 "adcx %%r11, %[carry]\n\t" // the top limb of the product, below 2^64 - 1
                 "seto %%r11b\n\t"
                 "lea 1(%[carry]), %[carry]\n\t"
                 "sub %%r11, %[carry]" // plus the borrow, 1 when the overflow flag is clear
                 : [r] "+&r"(r), [a] "+&r"(a), [count] "+&c"(count), [carry] "+&r"(carry)
                 : "d"(factor), [blocks] "r"(blocks)
                 : "r8", "r9", "r10", "r11", "cc", "memory");
    return carry;
}

// r[0, 2 n) = 2 r + the square of each limb of a at its place (a[i]^2 at 2 i), in one pass: the doubling rides the
// carry flag (adcx of a limb with itself), the squares the overflow flag; returns the carry out of both. n >= 1; needs
// has_mulx_adx.
inline Limb double_add_diagonal(Limb* r, Limb const* a, std::size_t n)
{
    // Four limbs of a a round, after one on its own for an odd length and a round of two when the count of pairs is
    // odd; jrcxz reaches only 127 bytes, so the loop over fours is entered and left through near jumps. The test of
    // the odd limb comes after the flags are cleared: it leaves the carry and the overflow flag clear too.
    std::size_t count = 0;
    std::size_t const odd = n % 2;
    std::size_t const pair = -((n / 2) % 2);
    std::size_t const fours = -(n / 4);
    Limb carry = 0;
    asm volatile("xor %%r11d, %%r11d\n\t" // clears the carry and the overflow flag
                 "test %[odd], %[odd]\n\t"
                 "jz 2f\n\t"
                 "mov (%[a]), %%rdx\n\t"
                 "mulx %%rdx, %%r8, %%r9\n\t"
                 "mov (%[r]), %%r10\n\t"
                 "adcx %%r10, %%r10\n\t"
                 "mov 8(%[r]), %%rax\n\t"
                 "adcx %%rax, %%rax\n\t"
                 "adox %%r8, %%r10\n\t"
                 "adox %%r9, %%rax\n\t"
                 "mov %%r10, (%[r])\n\t"
                 "mov %%rax, 8(%[r])\n\t"
                 "lea 8(%[a]), %[a]\n\t"
                 "lea 16(%[r]), %[r]\n"
                 "2:\n\t"
                 "mov %[pair], %[count]\n\t"
                 "jrcxz 5f\n\t"
                 "mov (%[a]), %%rdx\n\t"
                 "mulx %%rdx, %%r8, %%r9\n\t"
                 "mov (%[r]), %%r10\n\t"
                 "adcx %%r10, %%r10\n\t"
                 "mov 8(%[r]), %%rax\n\t"
                 "adcx %%rax, %%rax\n\t"
                 "adox %%r8, %%r10\n\t"
                 "adox %%r9, %%rax\n\t"
                 "mov %%r10, (%[r])\n\t"
                 "mov %%rax, 8(%[r])\n\t"
                 "mov 8(%[a]), %%rdx\n\t"
                 "mulx %%rdx, %%r8, %%r9\n\t"
                 "mov 16(%[r]), %%r10\n\t"
                 "adcx %%r10, %%r10\n\t"
                 "mov 24(%[r]), %%rax\n\t"
                 "adcx %%rax, %%rax\n\t"
                 "adox %%r8, %%r10\n\t"
                 "adox %%r9, %%rax\n\t"
                 "mov %%r10, 16(%[r])\n\t"
                 "mov %%rax, 24(%[r])\n\t"
                 "lea 16(%[a]), %[a]\n\t"
                 "lea 32(%[r]), %[r]\n"
                 "5:\n\t"
                 "mov %[fours], %[count]\n\t"
                 "jrcxz 6f\n\t"
                 "jmp 3f\n"
                 "6:\n\t"
                 "jmp 4f\n"
                 "3:\n\t"
                 "mov (%[a]), %%rdx\n\t"
                 "mulx %%rdx, %%r8, %%r9\n\t"
                 "mov (%[r]), %%r10\n\t"
                 "adcx %%r10, %%r10\n\t"
                 "mov 8(%[r]), %%rax\n\t"
                 "adcx %%rax, %%rax\n\t"
                 "adox %%r8, %%r10\n\t"
                 "adox %%r9, %%rax\n\t"
                 "mov %%r10, (%[r])\n\t"
                 "mov %%rax, 8(%[r])\n\t"
                 "mov 8(%[a]), %%rdx\n\t"
                 "mulx %%rdx, %%r8, %%r9\n\t"
                 "mov 16(%[r]), %%r10\n\t"
                 "adcx %%r10, %%r10\n\t"
                 "mov 24(%[r]), %%rax\n\t"
                 "adcx %%rax, %%rax\n\t"
                 "adox %%r8, %%r10\n\t"
                 "adox %%r9, %%rax\n\t"
                 "mov %%r10, 16(%[r])\n\t"
                 "mov %%rax, 24(%[r])\n\t"
                 "mov 16(%[a]), %%rdx\n\t"
                 "mulx %%rdx, %%r8, %%r9\n\t"
                 "mov 32(%[r]), %%r10\n\t"
                 "adcx %%r10, %%r10\n\t"
                 "mov 40(%[r]), %%rax\n\t"
                 "adcx %%rax, %%rax\n\t"
                 "adox %%r8, %%r10\n\t"
                 "adox %%r9, %%rax\n\t"
                 "mov %%r10, 32(%[r])\n\t"
                 "mov %%rax, 40(%[r])\n\t"
                 "mov 24(%[a]), %%rdx\n\t"
                 "mulx %%rdx, %%r8, %%r9\n\t"
                 "mov 48(%[r]), %%r10\n\t"
                 "adcx %%r10, %%r10\n\t"
                 "mov 56(%[r]), %%rax\n\t"
                 "adcx %%rax, %%rax\n\t"
                 "adox %%r8, %%r10\n\t"
                 "adox %%r9, %%rax\n\t"
                 "mov %%r10, 48(%[r])\n\t"
                 "mov %%rax, 56(%[r])\n\t"
                 "lea 32(%[a]), %[a]\n\t"
                 "lea 64(%[r]), %[r]\n\t"
                 "lea 1(%[count]), %[count]\n\t"
                 "jrcxz 4f\n\t"
                 "jmp 3b\n"
                 "4:\n\t"
                 "mov $0, %k[carry]\n\t"
                 "adcx %%r11, %[carry]\n\t"
                 "adox %%r11, %[carry]"
                 : [r] "+&r"(r), [a] "+&r"(a), [count] "+&c"(count), [carry] "=&r"(carry)
                 : [odd] "r"(odd), [pair] "r"(pair), [fours] "r"(fours)
                 : "rax", "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
    return carry;
}

// x[0, w) = x / d modulo 2^(64 w) for a multiple x of an odd d that divides 2^64 - 1, given m = (2^64 - 1) / d. As
// d m = 2^64 - 1, the quotient q satisfies q (2^64 - 1) = x m, so q = (q << 64) - x m: from the bottom, each limb of q
// is the limb below it less that limb of x m. The products by m stand apart from each other; x m rides the carry
// flag, and the subtraction the overflow flag as the addition of the complement (the flag set means no borrow), so
// that no limb waits for a product of the limb before. w >= 1; needs has_mulx_adx.
inline void divide_exactly_by_factor(Limb* x, std::size_t w, Limb m)
{
    // Two limbs a round, after one on its own for an odd length.
    std::size_t count = -(w / 2);
    std::size_t const odd = w % 2;
    Limb quotient = 0;
    Limb high = 0;
    asm volatile("test %[odd], %[odd]\n\t"
                 "jz 10f\n\t"
                 "xor %%r8d, %%r8d\n\t" // clears the carry and the overflow flag
                 "mov $-1, %%r9\n\t"
                 "mov $1, %%r10\n\t"
                 "adox %%r9, %%r10\n\t" // 1 + 2^64 - 1 sets the overflow flag
                 "mov (%[x]), %%rdx\n\t"
                 "mulx %[m], %%r8, %%r9\n\t"
                 "adcx %[high], %%r8\n\t"
                 "mov %%r9, %[high]\n\t"
                 "not %%r8\n\t"
                 "adox %%r8, %[quotient]\n\t"
                 "mov %[quotient], (%[x])\n\t"
                 "lea 8(%[x]), %[x]\n\t"
                 "jmp 11f\n"
                 "10:\n\t"
                 "xor %%r8d, %%r8d\n\t"
                 "mov $-1, %%r9\n\t"
                 "mov $1, %%r10\n\t"
                 "adox %%r9, %%r10\n"
                 "11:\n\t"
                 "jrcxz 2f\n"
                 "1:\n\t"
                 "mov (%[x]), %%rdx\n\t"
                 "mulx %[m], %%r8, %%r9\n\t"
                 "mov 8(%[x]), %%rdx\n\t"
                 "mulx %[m], %%r10, %%r11\n\t"
                 "adcx %[high], %%r8\n\t"
                 "adcx %%r9, %%r10\n\t"
                 "mov %%r11, %[high]\n\t"
                 "not %%r8\n\t"
                 "not %%r10\n\t"
                 "adox %%r8, %[quotient]\n\t"
                 "mov %[quotient], (%[x])\n\t"
                 "adox %%r10, %[quotient]\n\t"
                 "mov %[quotient], 8(%[x])\n\t"
                 "lea 16(%[x]), %[x]\n\t"
                 "lea 1(%[count]), %[count]\n\t"
                 "jrcxz 2f\n\t"
                 "jmp 1b\n"
                 "2:"
                 : [x] "+&r"(x), [count] "+&c"(count), [quotient] "+&r"(quotient), [high] "+&r"(high)
                 : [m] "r"(m), [odd] "r"(odd)
                 : "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
}

#else

inline constexpr bool available = false;
inline constexpr bool has_mulx_adx = false;
inline constexpr bool has_avx512 = false;

inline Limb add_blocks(Limb*, Limb const*, Limb const*, std::size_t, Limb carry)
{
    return carry;
}
inline Limb sub_blocks(Limb*, Limb const*, Limb const*, std::size_t, Limb borrow)
{
    return borrow;
}
inline Limb mul_1(Limb*, Limb const*, std::size_t, Limb, Limb carry)
{
    return carry;
}
inline Limb addmul_1(Limb*, Limb const*, std::size_t, Limb, Limb carry)
{
    return carry;
}
inline Limb mul_add_1(Limb*, Limb const*, Limb const*, std::size_t, Limb)
{
    return 0;
}
inline void addmul_rows(Limb*, Limb const*, std::size_t, Limb const*, std::size_t) { }
inline Limb submul_1(Limb*, Limb const*, std::size_t, Limb)
{
    return 0;
}
inline Limb double_add_diagonal(Limb*, Limb const*, std::size_t)
{
    return 0;
}
inline void divide_exactly_by_factor(Limb*, std::size_t, Limb) { }

#endif

} // namespace vela_core::number::natural::kernels
