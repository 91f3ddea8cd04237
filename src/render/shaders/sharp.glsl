// ps_2_0
// BiLinearSharp (scaling mode 3). t0..t3: the four texels around the point, offsets (-0.5, -0.5),
// (+0.5, -0.5), (-0.5, +0.5), (+0.5, +0.5) texels; c0 = (W, H), c1.x = k >= 1, the steepness.
void main() {
  vec4 p00 = texture(s0, t0.xy);
  vec4 p10 = texture(s0, t1.xy);
  vec4 p01 = texture(s0, t2.xy);
  vec4 p11 = texture(s0, t3.xy);
  vec2 f = fract(t0.xy * c[0].xy);
  vec2 g = clamp((f - 0.5) * c[1].x + 0.5, 0.0, 1.0);
  oC0 = mix(mix(p00, p10, g.x), mix(p01, p11, g.x), g.y);
}
