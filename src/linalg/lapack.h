// The Fortran LAPACK routines the library calls, as OpenBLAS exports them,
// and OpenBLAS's thread setting. Every symbol of the library is declared
// here and nowhere else.
//
// Calling convention (gfortran): every argument is passed by reference;
// INTEGER is a 32-bit int (the build refuses a LAPACK with 64-bit integers);
// each CHARACTER argument adds a hidden length of type size_t, appended after
// the visible arguments in the order of the CHARACTERs.
// The declarations sit in our namespace but have C linkage; each names its
// symbol explicitly, because the build may link a library whose exported
// names carry a prefix (scipy-openblas32 exports scipy_dgesvd_).
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef CURVALO_LAPACK_PREFIX
#error "CURVALO_LAPACK_PREFIX is set by the build: the symbol prefix of the LAPACK it links"
#endif
#define CURVALO_LAPACK_STRING_(text) #text
#define CURVALO_LAPACK_STRING(text) CURVALO_LAPACK_STRING_(text)
// The linker name of the Fortran routine `name` in the library linked.
#define CURVALO_LAPACK_SYMBOL(name) __asm__(CURVALO_LAPACK_STRING(CURVALO_LAPACK_PREFIX) #name)

namespace curvalo::linalg {

using LapackInt = std::int32_t;

extern "C" {

// Singular value decomposition A = U * SIGMA * V^T of a general M x N matrix.
void dgesvd_(const char* jobu,         // 'N': no columns of U are computed
             const char* jobvt,        // 'A': all N rows of V^T go to VT
             const LapackInt* m,       // rows of A, >= 0
             const LapackInt* n,       // columns of A, >= 0
             double* a,                // LDA x N, column-major; destroyed
             const LapackInt* lda,     // >= max(1, M)
             double* s,                // min(M, N) singular values, descending
             double* u,                // not referenced when JOBU = 'N'
             const LapackInt* ldu,     // >= 1 (>= M when U is wanted)
             double* vt,               // LDVT x N: the N x N matrix V^T
             const LapackInt* ldvt,    // >= N when JOBVT = 'A'
             double* work,             // WORK(1) = optimal LWORK on return
             const LapackInt* lwork,   // -1: workspace query only, A unused
             LapackInt* info,          // 0: success
                                       // < 0: argument -INFO was illegal
                                       // > 0: the bidiagonal QR iteration did
                                       //      not converge (INFO superdiagonals
                                       //      stayed non-zero)
             std::size_t jobu_length,  // hidden length of JOBU: 1
             std::size_t jobvt_length  // hidden length of JOBVT: 1
             ) CURVALO_LAPACK_SYMBOL(dgesvd_);

// The steps dgesvd_ takes for a tall matrix (M >= its crossover MNTHR) with
// JOBU = 'N' and no scaling, called one by one (see svd.cc). Arguments as in
// the LAPACK reference; LWORK is never -1 here.

// QR factorisation A = Q * R; R above the diagonal, the reflectors below.
void dgeqrf_(const LapackInt* m, const LapackInt* n, double* a, const LapackInt* lda,
             double* tau,  // min(M, N) reflector scales
             double* work, const LapackInt* lwork,
             LapackInt* info  // 0: success; < 0: argument -INFO was illegal
             ) CURVALO_LAPACK_SYMBOL(dgeqrf_);

// Sets the strict lower ('L') or upper ('U') triangle of A to ALPHA and its
// diagonal to BETA.
void dlaset_(const char* uplo, const LapackInt* m, const LapackInt* n, const double* alpha,
             const double* beta, double* a, const LapackInt* lda, std::size_t uplo_length)
    CURVALO_LAPACK_SYMBOL(dlaset_);

// Reduction of A to bidiagonal form, Q^T * A * P = B.
void dgebrd_(const LapackInt* m, const LapackInt* n, double* a, const LapackInt* lda,
             double* d,     // min(M, N) diagonal entries of B
             double* e,     // min(M, N) - 1 off-diagonal entries of B
             double* tauq,  // reflector scales of Q
             double* taup,  // reflector scales of P
             double* work, const LapackInt* lwork,
             LapackInt* info  // 0: success; < 0: argument -INFO was illegal
             ) CURVALO_LAPACK_SYMBOL(dgebrd_);

// Generates Q or ('P') P^T of DGEBRD in A.
void dorgbr_(const char* vect, const LapackInt* m, const LapackInt* n, const LapackInt* k,
             double* a, const LapackInt* lda, const double* tau, double* work,
             const LapackInt* lwork,
             LapackInt* info,  // 0: success; < 0: argument -INFO was illegal
             std::size_t vect_length) CURVALO_LAPACK_SYMBOL(dorgbr_);

// Singular values of a bidiagonal matrix by implicit zero-shift QR, with
// the rotations applied to VT (NCVT columns), U (NRU rows) and C (NCC
// columns).
void dbdsqr_(const char* uplo, const LapackInt* n, const LapackInt* ncvt, const LapackInt* nru,
             const LapackInt* ncc, double* d, double* e, double* vt, const LapackInt* ldvt,
             double* u, const LapackInt* ldu, double* c, const LapackInt* ldc,
             double* work,     // 4 * N
             LapackInt* info,  // 0: success; < 0: argument -INFO was illegal; > 0: INFO
                               // off-diagonal entries did not converge to zero
             std::size_t uplo_length) CURVALO_LAPACK_SYMBOL(dbdsqr_);

// Copies all ('F'), the upper or the lower triangle of A to B.
void dlacpy_(const char* uplo, const LapackInt* m, const LapackInt* n, const double* a,
             const LapackInt* lda, double* b, const LapackInt* ldb, std::size_t uplo_length)
    CURVALO_LAPACK_SYMBOL(dlacpy_);

// LU factorisation with partial pivoting, A = P * L * U.
void dgetrf_(const LapackInt* m,    // rows of A, >= 0
             const LapackInt* n,    // columns of A, >= 0
             double* a,             // LDA x N; overwritten by L and U
             const LapackInt* lda,  // >= max(1, M)
             LapackInt* ipiv,       // min(M, N) pivot rows, 1-based
             LapackInt* info        // 0: success
                                    // < 0: argument -INFO was illegal
                                    // > 0: U(INFO, INFO) is exactly zero; the
                                    //      factors are complete but singular
             ) CURVALO_LAPACK_SYMBOL(dgetrf_);

// Inverse of a matrix from its DGETRF factors.
void dgetri_(const LapackInt* n,      // order of A, >= 0
             double* a,               // LDA x N: the factors in, A^-1 out
             const LapackInt* lda,    // >= max(1, N)
             const LapackInt* ipiv,   // pivots from DGETRF
             double* work,            // WORK(1) = optimal LWORK on return
             const LapackInt* lwork,  // -1: workspace query only
             LapackInt* info          // 0: success
                                      // < 0: argument -INFO was illegal
                                      // > 0: U(INFO, INFO) is exactly zero; no
                                      //      inverse was computed
             ) CURVALO_LAPACK_SYMBOL(dgetri_);

// OpenBLAS's number of threads, which is process-wide in its pthreads
// builds (the thread-local setter exists only in its OpenMP builds). Weak:
// a LAPACK that is not OpenBLAS lacks both, and they are then null.
int openblas_get_num_threads() CURVALO_LAPACK_SYMBOL(openblas_get_num_threads)
    __attribute__((weak));
void openblas_set_num_threads(int num_threads) CURVALO_LAPACK_SYMBOL(openblas_set_num_threads)
    __attribute__((weak));

}  // extern "C"

}  // namespace curvalo::linalg
